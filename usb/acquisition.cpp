// Acquisition control and status: start, trigger, status byte, roll mode,
// peak detection and the hardware counter.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/acquisition_packets.h"
#include "common/peak_detect.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

uint16_t SendShortCommand(uint32_t device, uint8_t code) {
  return SendCommand(static_cast<uint16_t>(device), kv::QueryPacket(code));
}

// Byte 0 of the 0x06 reply; 0 when the query fails.
uint8_t ReadStatusByte(uint32_t device) {
  uint8_t reply[REPLY_SIZE] = {};
  QueryDevice(static_cast<uint16_t>(device), kv::CMD_STATUS_QUERY, reply);
  return reply[0];
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVInitSDRam(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendShortCommand(DeviceIndex, kv::CMD_INIT_SDRAM);
}

uint16_t KV_API dsoKVStartCollectData(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendShortCommand(DeviceIndex, kv::CMD_START_COLLECT);
}

uint16_t KV_API dsoKVStartTrigger(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendShortCommand(DeviceIndex, kv::CMD_START_TRIGGER);
}

uint32_t KV_API dsoKVForceTrigger(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  dsoKVStartTrigger(DeviceIndex);
  return SendShortCommand(DeviceIndex, kv::CMD_FORCE_TRIGGER);
}

uint16_t KV_API dsoKVGetState(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return kv::AcquisitionState(ReadStatusByte(DeviceIndex));
}

uint16_t KV_API dsoKVGetPackState(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return kv::PackState(ReadStatusByte(DeviceIndex));
}

uint16_t KV_API dsoKVGetSDRamInit(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return kv::SDRamInitialised(ReadStatusByte(DeviceIndex));
}

uint16_t KV_API dsoKVOpenRollMode(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::RollModePacket(true));
}

uint16_t KV_API dsoKVCloseRollMode(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::RollModePacket(false));
}

uint16_t KV_API dsoKVSetPeakDetect(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                   uint16_t HighRate) {
  kvplat::LinkCall call;
  std::optional<uint32_t> counter = kv::PeakCounter(TimeBaseIndex, HighRate);
  if (!counter.has_value()) return 0;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::PeakDetectPacket(*counter, true));
}

uint16_t KV_API dsoKVClosePeakDetect(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::PeakDetectPacket(0, false));
}

uint32_t KV_API dsoKVGetHardFC(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  uint8_t reply[REPLY_SIZE] = {};
  if (!QueryDevice(static_cast<uint16_t>(DeviceIndex), kv::CMD_HARD_FC_QUERY, reply)) return 0;
  return kv::HardFCFromReply(reply);
}

uint16_t KV_API dsoKVSetHardFC(uint32_t DeviceIndex, uint32_t Value) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::HardFCPacket(Value));
}

uint16_t KV_API dsoKVResetCnter(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  dsoKVSetHardFC(DeviceIndex, kv::HARD_FC_RESET_FIRST);
  return dsoKVSetHardFC(DeviceIndex, kv::HARD_FC_RESET_SECOND);
}

}  // extern "C"
