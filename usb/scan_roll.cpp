// Scan and roll readout, and dsoKVStartRoll, which arms a roll. The only
// state of a sequence is the application's ReadProgress.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "readout/readout_sequences.h"
#include "usb/sample_path.h"

using namespace kvusb;

extern "C" {

uint32_t KV_API dsoKVStartRoll(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return kv::StartRoll(USB_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex));
}

uint16_t KV_API dsoKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  kvplat::LinkCall call;
  return kv::RunStream(kv::ScanCall, false, USB_SAMPLE_PATH, DeviceIndex,
                       {Channel1, Channel2, Channel3, Channel4}, Control);
}

uint16_t KV_API dsoSDKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  kvplat::LinkCall call;
  return kv::RunStream(kv::ScanCall, true, USB_SAMPLE_PATH, DeviceIndex,
                       {Channel1, Channel2, Channel3, Channel4}, Control);
}

uint16_t KV_API dsoKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  kvplat::LinkCall call;
  return kv::RunStream(kv::RollCall, false, USB_SAMPLE_PATH, DeviceIndex,
                       {Channel1, Channel2, Channel3, Channel4}, Control);
}

uint16_t KV_API dsoSDKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  kvplat::LinkCall call;
  return kv::RunStream(kv::RollCall, true, USB_SAMPLE_PATH, DeviceIndex,
                       {Channel1, Channel2, Channel3, Channel4}, Control);
}

}  // extern "C"
