// Trigger-length and trigger-mode packets.
#include "common/trigger_packets.h"

#include "base/le_bytes.h"

namespace kv {
namespace {

constexpr double ONE_HUNDREDTH = 0.01;
constexpr uint32_t PERCENT = 100;
constexpr uint32_t SCAN_LENGTH_FACTOR = 4;
constexpr uint32_t TRIGGER_COUNT_MASK = 0x07FFFFFF;
constexpr uint32_t TEN_BIT_MASK = 0x3FF;
constexpr uint16_t SPLIT_CONDITION_FIRST = 3;

// The share of `length` for `percent`: the product wraps in 32 bits.
uint32_t Share(uint32_t percent, uint32_t length) {
  uint32_t product = percent * length;
  return static_cast<uint32_t>(product * ONE_HUNDREDTH);
}

uint32_t FieldFor(uint32_t share) {
  int64_t field = static_cast<int64_t>(TRIGGER_LENGTH_LIMIT) - share;
  return field < 0 ? 0 : static_cast<uint32_t>(field);
}

}  // namespace

TriggerLengthFields ComputeTriggerLength(uint32_t read_length, uint16_t trigger_position,
                                         uint16_t time_base, uint16_t length_mode) {
  // The length is widened first, so a huge length clamps instead of wrapping.
  uint64_t length = read_length;
  uint32_t percent = trigger_position;
  if (length_mode == LENGTH_MODE_SCAN && IsSlowTimeBase(time_base)) length *= SCAN_LENGTH_FACTOR;
  if (length_mode == LENGTH_MODE_NO_PRE) percent = 0;
  uint32_t clamped = length > TRIGGER_LENGTH_LIMIT ? TRIGGER_LENGTH_LIMIT
                                                   : static_cast<uint32_t>(length);
  return {FieldFor(Share(percent, clamped)), FieldFor(Share(PERCENT - percent, clamped))};
}

CommandPacket TriggerLengthPacket(const TriggerLengthFields& fields) {
  CommandPacket packet = MakePacket(CMD_TRIGGER_LENGTH, TRIGGER_LENGTH_PACKET_LENGTH);
  PutLE24(packet.data() + 2, fields.pre);
  PutLE24(packet.data() + 6, fields.post);
  return packet;
}

TriggerFields ComputeTriggerFields(const TriggerModeSettings& settings, ConditionRule rule) {
  if (rule == ConditionRule::SPLIT_FOR_TYPE_1 && settings.trigger_type == TRIGGER_TYPE_SPLIT) {
    uint8_t c = settings.condition >= SPLIT_CONDITION_FIRST ? 1 : 0;
    return {c, static_cast<uint8_t>((settings.condition + c) & 3)};
  }
  return {static_cast<uint8_t>(settings.polarity & 1),
          static_cast<uint8_t>(settings.condition & 3)};
}

CommandPacket TriggerModePacket(const TriggerModeSettings& settings, ConditionRule rule) {
  TriggerFields fields = ComputeTriggerFields(settings, rule);
  CommandPacket packet = MakePacket(CMD_TRIGGER_MODE, TRIGGER_MODE_PACKET_LENGTH);
  packet.bytes[2] = static_cast<uint8_t>(((settings.output & 1) << 7) | (fields.d << 5) |
                                         ((settings.trigger_type & 3) << 3) | (fields.c << 2));
  packet.bytes[3] = static_cast<uint8_t>(((settings.selector & 7) << 1) | (settings.flag & 1));
  PutLE32(packet.data() + 4, settings.trigger_count & TRIGGER_COUNT_MASK);
  PutLE16(packet.data() + 8, settings.value & TEN_BIT_MASK);
  return packet;
}

}  // namespace kv
