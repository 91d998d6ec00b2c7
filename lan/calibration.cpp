// The calibration table over LAN: read in one reply datagram, written in one
// 256-byte datagram, each followed by a pause.
#include "KVLANDll.h"
#include "common/calibration.h"
#include "common/lan_packets.h"
#include "lan/transport.h"

namespace kvlan {
namespace {

bool Refused(const uint16_t* table, uint16_t count, size_t limit) {
  return count > limit || (table == nullptr && count > 0);
}

}  // namespace
}  // namespace kvlan

using namespace kvlan;

extern "C" {

uint16_t KV_API dsoLANReadCalibrationData(uint32_t DeviceIndex, uint16_t* Table, uint16_t Count) {
  if (ConnectionSlot(DeviceIndex) == nullptr ||
      Refused(Table, Count, kv::LAN_CALIBRATION_READ_LIMIT)) {
    return 0;
  }
  // The only request without a prelude. Values the reply did not carry read as 0.
  kv::CommandPacket request = kv::QueryPacket(kv::LAN_CALIBRATION_READ);
  SendDatagram(DeviceIndex, request.data(), request.size());
  Reply reply{};
  uint16_t replied = PollReply(DeviceIndex, reply.data());
  if (replied) kv::UnpackCalibrationValues(reply.data(), Count, Table);
  Pause(COMMAND_PAUSE_MS);
  return replied;
}

uint16_t KV_API dsoLANWriteCalibrationData(uint32_t DeviceIndex, const uint16_t* Table,
                                           uint16_t Count) {
  if (Refused(Table, Count, kv::LAN_CALIBRATION_WRITE_LIMIT)) return 0;
  kv::LanCalibrationPacket packet = kv::LanCalibrationWritePacket(Table, Count);
  return SendRequest(DeviceIndex, packet.data(), packet.size(), COMMAND_PAUSE_MS);
}

}  // extern "C"
