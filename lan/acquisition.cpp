// Acquisition control and status over LAN: start, trigger, status byte, roll
// mode, peak detection and the hardware counter.
#include "KVLANDll.h"
#include "common/acquisition_packets.h"
#include "common/peak_detect.h"
#include "lan/transport.h"

namespace kvlan {
namespace {

// The status query pauses before its poll and again after it.
constexpr QueryPauses STATUS_PAUSES{COMMAND_PAUSE_MS, COMMAND_PAUSE_MS};
// Bytes of each reply the exports read.
constexpr size_t STATUS_BYTES = 1;
constexpr size_t HARD_FC_BYTES = 4;

uint8_t ReadStatusByte(uint32_t device) {
  Reply reply;
  Query(device, kv::QueryPacket(kv::CMD_STATUS_QUERY), reply, STATUS_PAUSES, STATUS_BYTES);
  return reply[0];
}

}  // namespace
}  // namespace kvlan

using namespace kvlan;

extern "C" {

uint16_t KV_API dsoLANInitSDRam(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::QueryPacket(kv::CMD_INIT_SDRAM));
}

uint16_t KV_API dsoLANStartCollectData(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::QueryPacket(kv::CMD_START_COLLECT), COMMAND_PAUSE_MS);
}

uint16_t KV_API dsoLANStartTrigger(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::QueryPacket(kv::CMD_START_TRIGGER), COMMAND_PAUSE_MS);
}

uint16_t KV_API dsoLANForceTrigger(uint32_t DeviceIndex) {
  dsoLANStartTrigger(DeviceIndex);
  return SendRequest(DeviceIndex, kv::QueryPacket(kv::CMD_FORCE_TRIGGER), COMMAND_PAUSE_MS);
}

uint16_t KV_API dsoLANGetState(uint32_t DeviceIndex) {
  return kv::AcquisitionState(ReadStatusByte(DeviceIndex));
}

uint16_t KV_API dsoLANGetPackState(uint32_t DeviceIndex) {
  return kv::PackState(ReadStatusByte(DeviceIndex));
}

uint16_t KV_API dsoLANGetSDRamInit(uint32_t DeviceIndex) {
  return kv::SDRamInitialised(ReadStatusByte(DeviceIndex));
}

uint16_t KV_API dsoLANOpenRollMode(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::RollModePacket(true));
}

uint16_t KV_API dsoLANCloseRollMode(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::RollModePacket(false));
}

uint16_t KV_API dsoLANSetPeakDetect(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                    uint16_t HighRate) {
  std::optional<uint32_t> counter = kv::PeakCounter(TimeBaseIndex, HighRate);
  if (!counter.has_value()) return 0;
  return SendRequest(DeviceIndex, kv::PeakDetectPacket(*counter, true));
}

uint16_t KV_API dsoLANClosePeakDetect(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::PeakDetectPacket(0, false));
}

uint32_t KV_API dsoLANGetHardFC(uint32_t DeviceIndex) {
  Reply reply;
  Query(DeviceIndex, kv::QueryPacket(kv::CMD_HARD_FC_QUERY), reply, {}, HARD_FC_BYTES);
  return kv::HardFCFromReply(reply.data());
}

uint16_t KV_API dsoLANSetHardFC(uint32_t DeviceIndex, uint32_t Value) {
  return SendRequest(DeviceIndex, kv::HardFCPacket(Value));
}

uint16_t KV_API dsoLANResetCnter(uint32_t DeviceIndex) {
  dsoLANSetHardFC(DeviceIndex, kv::HARD_FC_RESET_FIRST);
  return dsoLANSetHardFC(DeviceIndex, kv::HARD_FC_RESET_SECOND);
}

}  // extern "C"
