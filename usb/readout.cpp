// Triggered waveform readout: dsoKVGetData and dsoSDGetData.
#include "KVHardDll.h"
#include "common/readout_delivery.h"
#include "usb/sample_path.h"

namespace kvusb {
namespace {

// One triggered record into `out`: position the read around the trigger
// address, read the record with its lead-in, then copy or merge each channel.
// Returns the result of the sample read; 0 without touching the device when
// the read cannot be expressed or its work arrays cannot be had.
uint16_t ReadTriggeredRecord(uint16_t index, const kv::ChannelPointers& out,
                             const ReadControl& control) {
  auto size = kv::PlanTriggeredRead(control.ReadLength);
  if (!size) return 0;
  kv::ChannelArrays work;
  if (!kv::TakeChannelArrays(size->work_samples, false, &work)) return 0;
  uint32_t trigger = ReadTriggerAddress(index);
  kv::ReadWindow window = kv::TriggeredReadWindow(trigger, control.ReadLength,
                                                  control.TriggerPosition,
                                                  kv::USB_READOUT_RULES.wrap_start);
  SetReadStart(index, window.start);
  SetReadLength(index, size->read_length);
  size_t filled = 0;
  uint16_t result = ReadSampleBlocks(index, work.pointers, size->byte_count, &filled);
  kv::ClearTails(work.pointers, filled, size->work_samples);
  kv::DeliverRecord(work.pointers, window.offset, out, control, kv::USB_READOUT_RULES, SOFT_CALLS);
  return result;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                             uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control) {
  if (Control == nullptr) return 0;
  return ReadTriggeredRecord(static_cast<uint16_t>(DeviceIndex),
                             {Channel1, Channel2, Channel3, Channel4}, *Control);
}

uint16_t KV_API dsoSDGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                             uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control,
                             uint32_t InsertMethod) {
  if (Control == nullptr) return 0;
  auto index = static_cast<uint16_t>(DeviceIndex);
  kv::ChannelPointers out{Channel1, Channel2, Channel3, Channel4};
  if (Control->TimeBaseIndex > kv::LAST_INTERPOLATED_TIME_BASE) {
    return ReadTriggeredRecord(index, out, *Control);
  }
  if (!kv::PlanTriggeredRead(Control->ReadLength)) return 0;
  kv::ChannelArrays work;
  size_t samples = Control->ReadLength + kv::INSERT_SOURCE_EXTRA_BYTES / sizeof(uint16_t);
  if (!kv::TakeChannelArrays(samples, true, &work)) return 0;
  uint16_t result = ReadTriggeredRecord(index, work.pointers, *Control);
  kv::InsertRecord(work.pointers, out, *Control, InsertMethod, SOFT_CALLS);
  return result;
}

}  // extern "C"
