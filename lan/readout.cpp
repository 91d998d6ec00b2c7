// Triggered waveform readout over LAN, plain and interpolated, by the readout
// sequences both links share.
#include "KVLANDll.h"
#include "readout/readout_sequences.h"
#include "lan/sample_path.h"
#include "lan/transport.h"

using namespace kvlan;

extern "C" {

uint16_t KV_API dsoLANGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                              uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control) {
  if (!ReadoutUsable(DeviceIndex, Control)) return 0;
  return kv::ReadTriggeredRecord(LAN_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex),
                                 {Channel1, Channel2, Channel3, Channel4}, *Control);
}

uint16_t KV_API dsoSDLANGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control,
                                uint32_t InsertMethod) {
  if (!ReadoutUsable(DeviceIndex, Control)) return 0;
  return kv::ReadInterpolatedRecord(LAN_SAMPLE_PATH, static_cast<uint16_t>(DeviceIndex),
                                    {Channel1, Channel2, Channel3, Channel4}, *Control,
                                    InsertMethod);
}

}  // extern "C"
