// Acquisition settings: channel position, trigger level, trigger length,
// buffer size, sample rate and trigger mode, one command each.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/buffer_size_packet.h"
#include "common/level_packet.h"
#include "common/sample_rate_table.h"
#include "common/trigger_packets.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

// After a trigger-length command at a slow time base the instrument is left
// in bus mode 4, whether or not the write succeeded.
void SelectSlowBusMode(uint16_t index, const void*) { SelectBusMode(index, BUS_MODE_SLOW); }

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVSetCHPos(uint32_t DeviceIndex, const uint16_t* LevelTable,
                              uint16_t VoltDivIndex, uint16_t Position, uint16_t Channel) {
  kvplat::LinkCall call;
  if (Channel >= kv::CHANNEL_COUNT || LevelTable == nullptr) return 0;
  const uint16_t* row = LevelTable + kv::LevelRowEntry(Channel, VoltDivIndex);
  int32_t level = kv::InterpolateLevel(row[0], row[1], Position);
  return SendCommand(static_cast<uint16_t>(DeviceIndex),
                     kv::LevelPacket(kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(Channel), level));
}

uint16_t KV_API dsoKVSetVTriggerLevel(uint32_t DeviceIndex, uint32_t /*Unused*/,
                                      uint16_t TriggerLevel) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex),
                     kv::LevelPacket(kv::LEVEL_TARGET_TRIGGER, kv::TRIGGER_SELECTOR,
                                     kv::TriggerLevelValue(TriggerLevel)));
}

uint16_t KV_API dsoKVSetHTriggerLength(uint32_t DeviceIndex, uint32_t ReadLength,
                                       uint16_t TriggerPosition, uint16_t TimeBaseIndex,
                                       uint16_t LengthMode) {
  kvplat::LinkCall call;
  kv::TriggerLengthFields fields =
      kv::ComputeTriggerLength(ReadLength, TriggerPosition, TimeBaseIndex, LengthMode);
  AfterWrite after = kv::IsSlowTimeBase(TimeBaseIndex) ? SelectSlowBusMode : nullptr;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::TriggerLengthPacket(fields), after);
}

uint16_t KV_API dsoKVSetBufferSize(uint32_t DeviceIndex, uint32_t BufferSizeCode) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::BufferSizePacket(BufferSizeCode));
}

uint16_t KV_API dsoKVSetSampleRate(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                   uint32_t HighRate) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex),
                     kv::SampleRatePacket(kv::LookupSampleRate(TimeBaseIndex, HighRate)));
}

uint16_t KV_API dsoKVSetTriggerAndSyncOutput(uint32_t DeviceIndex, uint16_t TriggerType,
                                             uint32_t Polarity, uint16_t Condition,
                                             uint32_t TriggerCount, uint32_t FlagBit,
                                             uint32_t Selector, uint32_t Value10,
                                             uint32_t OutputBit) {
  kvplat::LinkCall call;
  kv::TriggerModeSettings settings{TriggerType, Polarity, Condition, TriggerCount,
                                   FlagBit,     Selector, Value10,   OutputBit};
  return SendCommand(static_cast<uint16_t>(DeviceIndex),
                     kv::TriggerModePacket(settings, kv::ConditionRule::SPLIT_FOR_TYPE_1));
}

}  // extern "C"
