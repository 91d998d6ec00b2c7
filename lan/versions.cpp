// Version numbers over LAN: one query each, decoded from the first reply.
#include "KVLANDll.h"
#include "common/versions.h"
#include "lan/transport.h"

using namespace kvlan;

extern "C" {

uint16_t KV_API dsoLANGetFPGAVersion(uint32_t DeviceIndex) {
  Reply reply;
  Query(DeviceIndex, kv::QueryPacket(kv::QUERY_FPGA_VERSION), reply);
  return kv::FpgaVersionFromReply(reply.data());
}

uint32_t KV_API dsoLANGetHardVersion(uint32_t DeviceIndex) {
  Reply reply;
  Query(DeviceIndex, kv::QueryPacket(kv::QUERY_HARD_VERSION), reply);
  return kv::HardVersionFromReply(reply.data());
}

}  // extern "C"
