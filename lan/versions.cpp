// Version numbers over LAN: one query each, decoded from the first reply.
#include "KVLANDll.h"
#include "common/versions.h"
#include "lan/transport.h"

using namespace kvlan;

namespace {

// Bytes of each reply the exports read: the FPGA version sits in bytes 62
// and 63, the hardware version in bytes 2 and 3.
constexpr size_t FPGA_VERSION_BYTES = 64;
constexpr size_t HARD_VERSION_BYTES = 4;

}  // namespace

extern "C" {

uint16_t KV_API dsoLANGetFPGAVersion(uint32_t DeviceIndex) {
  Reply reply;
  Query(DeviceIndex, kv::QueryPacket(kv::QUERY_FPGA_VERSION), reply, {}, FPGA_VERSION_BYTES);
  return kv::FpgaVersionFromReply(reply.data());
}

uint32_t KV_API dsoLANGetHardVersion(uint32_t DeviceIndex) {
  Reply reply;
  Query(DeviceIndex, kv::QueryPacket(kv::QUERY_HARD_VERSION), reply, {}, HARD_VERSION_BYTES);
  return kv::HardVersionFromReply(reply.data());
}

}  // extern "C"
