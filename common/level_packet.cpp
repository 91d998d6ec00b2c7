// Level-setting packet and level computation.
#include "common/level_packet.h"

namespace kv {
namespace {

constexpr double ONE_255TH = 0.00392156862745098;
constexpr double TRIGGER_LEVEL_SCALE = 3.9686274509803923;  // 1012 / 255
constexpr uint8_t OUT_OF_RANGE_SELECTOR = 0xFF;

}  // namespace

uint8_t ChannelSelector(uint32_t channel) {
  if (channel >= CHANNEL_COUNT) return OUT_OF_RANGE_SELECTOR;
  return static_cast<uint8_t>((channel * 4 + 1) << 4);
}

size_t LevelRowEntry(uint16_t channel, uint16_t volt_div) {
  return (static_cast<size_t>(channel) * LEVEL_STEPS_PER_CHANNEL + volt_div) * 2;
}

int32_t InterpolateLevel(uint16_t level0, uint16_t level255, uint16_t position) {
  int64_t span = static_cast<int64_t>(level255) - level0;
  double level = level0 + static_cast<double>(span * position) * ONE_255TH;
  return static_cast<int32_t>(level);
}

int32_t TriggerLevelValue(uint16_t trigger_level) {
  return static_cast<int32_t>(trigger_level * TRIGGER_LEVEL_SCALE);
}

CommandPacket LevelPacket(uint8_t target, uint8_t selector, int32_t level) {
  uint32_t bits = static_cast<uint32_t>(level) & LEVEL_MASK;
  CommandPacket packet = MakePacket(CMD_SET_LEVEL, LEVEL_PACKET_LENGTH);
  packet.bytes[2] = target;
  packet.bytes[4] = static_cast<uint8_t>(bits);
  packet.bytes[5] = static_cast<uint8_t>((bits >> 8) | selector);
  return packet;
}

}  // namespace kv
