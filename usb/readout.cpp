// Triggered waveform readout: dsoKVGetData and dsoSDGetData.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "readout/readout_sequences.h"
#include "usb/sample_path.h"

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                             uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control) {
  kvplat::LinkCall call;
  if (Control == nullptr) return 0;
  return kv::ReadTriggeredRecord(USB_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex),
                                 {Channel1, Channel2, Channel3, Channel4}, *Control);
}

uint16_t KV_API dsoSDGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                             uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control,
                             uint32_t InsertMethod) {
  kvplat::LinkCall call;
  if (Control == nullptr) return 0;
  return kv::ReadInterpolatedRecord(USB_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex),
                                    {Channel1, Channel2, Channel3, Channel4}, *Control,
                                    InsertMethod);
}

}  // extern "C"
