// Acquisition settings over LAN: channel position, trigger level, trigger
// length, buffer size, sample rate and trigger mode, one datagram each.
#include "KVLANDll.h"
#include "common/buffer_size_packet.h"
#include "common/level_packet.h"
#include "common/sample_rate_table.h"
#include "common/trigger_packets.h"
#include "lan/transport.h"

namespace kvlan {
namespace {

// A ChannelLevelTable has rows for channels 0 to 3 only. A higher channel is
// still sent (its selector 0xFF covers the level bits), but its level is not
// read from beyond the table.
int32_t ChannelLevel(const uint16_t* table, uint16_t volt_div, uint16_t position,
                     uint16_t channel) {
  if (channel >= kv::CHANNEL_COUNT) return 0;
  const uint16_t* row = table + kv::LevelRowEntry(channel, volt_div);
  return kv::InterpolateLevel(row[0], row[1], position);
}

}  // namespace
}  // namespace kvlan

using namespace kvlan;

extern "C" {

uint16_t KV_API dsoLANSetCHPos(uint32_t DeviceIndex, const uint16_t* LevelTable,
                               uint16_t VoltDivIndex, uint16_t Position, uint16_t Channel) {
  if (LevelTable == nullptr) return 0;
  int32_t level = ChannelLevel(LevelTable, VoltDivIndex, Position, Channel);
  return SendRequest(DeviceIndex,
                     kv::LevelPacket(kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(Channel), level));
}

uint16_t KV_API dsoLANSetVTriggerLevel(uint32_t DeviceIndex, uint32_t /*Unused*/,
                                       uint16_t TriggerLevel) {
  return SendRequest(DeviceIndex, kv::LevelPacket(kv::LEVEL_TARGET_TRIGGER, kv::TRIGGER_SELECTOR,
                                                  kv::TriggerLevelValue(TriggerLevel)));
}

uint16_t KV_API dsoLANSetHTriggerLength(uint32_t DeviceIndex, uint32_t ReadLength,
                                        uint16_t TriggerPosition, uint16_t TimeBaseIndex,
                                        uint16_t LengthMode) {
  kv::TriggerLengthFields fields =
      kv::ComputeTriggerLength(ReadLength, TriggerPosition, TimeBaseIndex, LengthMode);
  return SendRequest(DeviceIndex, kv::TriggerLengthPacket(fields));
}

uint16_t KV_API dsoLANSetBufferSize(uint32_t DeviceIndex, uint32_t BufferSizeCode) {
  return SendRequest(DeviceIndex, kv::BufferSizePacket(BufferSizeCode));
}

uint16_t KV_API dsoLANSetSampleRate(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                    uint32_t HighRate) {
  return SendRequest(DeviceIndex,
                     kv::SampleRatePacket(kv::LookupSampleRate(TimeBaseIndex, HighRate)));
}

uint16_t KV_API dsoLANSetTriggerAndSyncOutput(uint32_t DeviceIndex, uint16_t TriggerType,
                                              uint32_t Polarity, uint16_t Condition,
                                              uint32_t TriggerCount, uint32_t FlagBit,
                                              uint32_t Selector, uint32_t Value10,
                                              uint32_t OutputBit) {
  kv::TriggerModeSettings settings{TriggerType, Polarity, Condition, TriggerCount,
                                   FlagBit,     Selector, Value10,   OutputBit};
  return SendRequest(DeviceIndex, kv::TriggerModePacket(settings, kv::ConditionRule::DIRECT));
}

}  // extern "C"
