// The level-setting command: a channel's vertical position or the trigger
// level, and the level values both are computed from.
#pragma once

#include "common/instrument.h"
#include "common/protocol_codes.h"

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"

namespace kv {

constexpr size_t LEVEL_PACKET_LENGTH = 8;

// Byte 2 of the level packet: what the level applies to.
constexpr uint8_t LEVEL_TARGET_CHANNEL = 0;
constexpr uint8_t LEVEL_TARGET_TRIGGER = 1;

// A ChannelLevelTable has nine volts-per-division rows per channel, each row
// two 16-bit levels: for position 0 and for position 255.
constexpr size_t LEVEL_STEPS_PER_CHANNEL = 9;
constexpr uint32_t LEVEL_MASK = 0xFFF;

// Selector nibble, already shifted into the high half of byte 5: channel c
// gets (c * 4 + 1) << 4 (0x10, 0x50, 0x90, 0xD0); the trigger level uses 0x10.
// A channel above 3 gets 0xFF, which covers the level bits as well; callers
// that refuse such channels never build the packet.
constexpr uint8_t TRIGGER_SELECTOR = 0x10;
uint8_t ChannelSelector(uint32_t channel);

// Index of the position-0 entry of row channel * 9 + volt_div in a
// ChannelLevelTable (16-bit entries); the position-255 entry follows it.
size_t LevelRowEntry(uint16_t channel, uint16_t volt_div);

// level0 + (level255 - level0) * position / 255, in double precision with the
// factor 1/255 as a constant, truncated toward zero. Rows whose second value
// is smaller give levels that fall with the position.
int32_t InterpolateLevel(uint16_t level0, uint16_t level255, uint16_t position);

// trigger_level * 1012 / 255, truncated toward zero: 255 gives 1012.
int32_t TriggerLevelValue(uint16_t trigger_level);

// | byte | width | field                                            |
// |------|-------|--------------------------------------------------|
// | 0    | 1     | 0x16                                             |
// | 1    | 1     | 0                                                |
// | 2    | 1     | target: 0 channel position, 1 trigger level      |
// | 3    | 1     | 0                                                |
// | 4    | 1     | level bits 7..0                                  |
// | 5    | 1     | bits 3..0 level bits 11..8, OR'ed with selector  |
// | 6, 7 | 2     | 0                                                |
// Only the low 12 bits of `level` are sent.
CommandPacket LevelPacket(uint8_t target, uint8_t selector, int32_t level);

}  // namespace kv
