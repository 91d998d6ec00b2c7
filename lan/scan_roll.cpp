// Scan and roll readout over LAN, and the roll arming, by the readout
// sequences both links share. A closed slot reads nothing.
#include "KVLANDll.h"
#include "readout/readout_sequences.h"
#include "lan/sample_path.h"
#include "lan/transport.h"

namespace kvlan {
namespace {

uint16_t Stream(kv::StreamCall call, bool accumulate, uint32_t device,
                const kv::ChannelPointers& out, ReadControl* control) {
  if (ConnectionSlot(device) == nullptr) return 0;
  return kv::RunStream(call, accumulate, LAN_SAMPLE_PATH, device, out, control);
}

}  // namespace
}  // namespace kvlan

using namespace kvlan;

extern "C" {

uint32_t KV_API dsoLANStartRoll(uint32_t DeviceIndex) {
  if (ConnectionSlot(DeviceIndex) == nullptr) return 0;
  return kv::StartRoll(LAN_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex));
}

uint16_t KV_API dsoLANGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                  uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::ScanCall, false, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

uint16_t KV_API dsoSDLANGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                    uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::ScanCall, true, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

uint16_t KV_API dsoLANGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                  uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::RollCall, false, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

uint16_t KV_API dsoSDLANGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                    uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::RollCall, true, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

}  // extern "C"
