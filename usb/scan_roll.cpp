// Scan and roll readout, and dsoKVStartRoll, which arms a roll. The only
// state of a sequence is the application's ReadProgress.
#include "KVHardDll.h"
#include "common/readout_delivery.h"
#include "common/stream_readout.h"
#include "usb/sample_path.h"

namespace kvusb {
namespace {

// First call of a scan: positions the read itself and delivers what follows
// the start point. A failed read leaves ReadProgress at 0.
uint16_t ReadScanStart(uint16_t index, const kv::ChannelPointers& out, ReadControl& control) {
  kv::ScanStart plan = kv::PlanScanStart(ReadTriggerAddress(index), control);
  kv::ChannelArrays work;
  if (!kv::TakeChannelArrays(plan.read_groups, false, &work)) return 0;
  SetReadStart(index, plan.start);
  SetReadLength(index, plan.read_groups * 2);
  uint16_t result =
      ReadSampleBlocks(index, work.pointers, plan.read_groups * kv::SAMPLE_GROUP_BYTES);
  if (result == 0) return 0;
  kv::DeliverScanStart(plan, work.pointers, out, SOFT_CALLS);
  control.ReadProgress = plan.progress;
  return result;
}

// One chunk from where the instrument's last read ended.
uint16_t ReadChunk(uint16_t index, const kv::ChannelPointers& chunk) {
  SetReadLength(index, kv::CHUNK_READ_LENGTH);
  return ReadSampleBlocks(index, chunk, kv::CHUNK_BYTES);
}

uint16_t ScanCall(uint16_t index, const kv::ChannelPointers& out, ReadControl& control,
                  bool accumulate) {
  if (control.ReadProgress == 0) return ReadScanStart(index, out, control);
  kv::FixedChannelArrays<kv::CHUNK_SAMPLES> chunk;
  uint16_t result = ReadChunk(index, chunk.Pointers());
  if (result == 0) return 0;
  kv::ScanChunk step = kv::PlanScanChunk(control, accumulate);
  kv::DeliverScanChunk(step, chunk.Pointers(), out, SOFT_CALLS);
  control.ReadProgress = step.progress;
  return result;
}

// First roll call after dsoKVStartRoll: reads the armed samples and drops
// them. Always 0; ReadProgress becomes 1 when the read succeeded.
uint16_t DiscardArmedRead(uint16_t index, ReadControl& control) {
  kv::FixedChannelArrays<kv::ROLL_DISCARD_SAMPLES> discard;
  if (ReadSampleBlocks(index, discard.Pointers(), kv::ROLL_DISCARD_BYTES) != 0) {
    control.ReadProgress = kv::ROLL_ARMED_PROGRESS;
  }
  return 0;
}

uint16_t RollCall(uint16_t index, const kv::ChannelPointers& out, ReadControl& control,
                  bool accumulate) {
  if (control.ReadProgress == 0) return DiscardArmedRead(index, control);
  kv::FixedChannelArrays<kv::CHUNK_SAMPLES> chunk;
  uint16_t result = ReadChunk(index, chunk.Pointers());
  if (result == 0) return 0;
  if (!accumulate) {
    kv::DeliverRollChunk(chunk.Pointers(), out, SOFT_CALLS);
    return result;
  }
  kv::RollStep step = kv::PlanRollWindow(control.ReadProgress);
  kv::DeliverRollWindow(step, chunk.Pointers(), out, SOFT_CALLS);
  control.ReadProgress = step.progress;
  return result;
}

using StreamCall = uint16_t (*)(uint16_t index, const kv::ChannelPointers& out,
                                 ReadControl& control, bool accumulate);

uint16_t Stream(StreamCall call, bool accumulate, uint32_t device, const kv::ChannelPointers& out,
                ReadControl* control) {
  if (control == nullptr) return 0;
  return call(static_cast<uint16_t>(device), out, *control, accumulate);
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint32_t KV_API dsoKVStartRoll(uint32_t DeviceIndex) {
  auto index = static_cast<uint16_t>(DeviceIndex);
  SetReadStart(index, kv::RollArmStart(ReadTriggerAddress(index)));
  return SetReadLength(index, kv::ROLL_ARM_READ_LENGTH);
}

uint16_t KV_API dsoKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(ScanCall, false, DeviceIndex, {Channel1, Channel2, Channel3, Channel4}, Control);
}

uint16_t KV_API dsoSDKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(ScanCall, true, DeviceIndex, {Channel1, Channel2, Channel3, Channel4}, Control);
}

uint16_t KV_API dsoKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(RollCall, false, DeviceIndex, {Channel1, Channel2, Channel3, Channel4}, Control);
}

uint16_t KV_API dsoSDKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control) {
  return Stream(RollCall, true, DeviceIndex, {Channel1, Channel2, Channel3, Channel4}, Control);
}

}  // extern "C"
