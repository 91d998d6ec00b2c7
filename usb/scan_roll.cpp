// Scan and roll readout, and dsoKVStartRoll, which arms a roll. The only
// state of a sequence is the application's ReadProgress.
#include "KVHardDll.h"
#include "readout/readout_sequences.h"
#include "usb/sample_path.h"

namespace kvusb {
namespace {

using StreamCall = uint16_t (*)(const kv::SamplePath& path, uint16_t index,
                                const kv::ChannelPointers& out, ReadControl& control,
                                bool accumulate);

uint16_t Stream(StreamCall call, bool accumulate, uint32_t device, const kv::ChannelPointers& out,
                ReadControl* control) {
  if (control == nullptr) return 0;
  return call(USB_SAMPLE_PATH, static_cast<uint16_t>(device), out, *control, accumulate);
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint32_t KV_API dsoKVStartRoll(uint32_t DeviceIndex) {
  return kv::StartRoll(USB_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex));
}

uint16_t KV_API dsoKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::ScanCall, false, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

uint16_t KV_API dsoSDKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::ScanCall, true, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

uint16_t KV_API dsoKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::RollCall, false, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

uint16_t KV_API dsoSDKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(kv::RollCall, true, DeviceIndex, {Channel1, Channel2, Channel3, Channel4},
                Control);
}

}  // extern "C"
