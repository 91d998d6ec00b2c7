// The two trigger commands: the trigger-length command (pre- and post-trigger
// sample counts) and the trigger-mode command with the sync output.
#pragma once

#include "common/instrument.h"
#include "common/protocol_codes.h"

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"

namespace kv {

constexpr size_t TRIGGER_LENGTH_PACKET_LENGTH = 12;
constexpr size_t TRIGGER_MODE_PACKET_LENGTH = 10;

// Largest effective length, and the value both fields count down from.
constexpr uint32_t TRIGGER_LENGTH_LIMIT = 0xFFFBFF;

// LengthMode values with their own rule; any other value is the plain rule.
constexpr uint16_t LENGTH_MODE_SCAN = 1;     // length x 4 at slow time bases
constexpr uint16_t LENGTH_MODE_NO_PRE = 2;   // no pre-trigger share

struct TriggerLengthFields {
  uint32_t pre;   // TRIGGER_LENGTH_LIMIT - pre-trigger samples, 0 when negative
  uint32_t post;  // TRIGGER_LENGTH_LIMIT - post-trigger samples, 0 when negative
};

// Effective length (clamped to TRIGGER_LENGTH_LIMIT) split by the percentage
// into pre = p * L / 100 and post = (100 - p) * L / 100, each product formed
// in wrapping 32-bit arithmetic and scaled by 0.01 in double precision.
TriggerLengthFields ComputeTriggerLength(uint32_t read_length, uint16_t trigger_position,
                                         uint16_t time_base, uint16_t length_mode);

// | byte  | width | field                                  |
// |-------|-------|----------------------------------------|
// | 0     | 1     | 0x0F                                   |
// | 1     | 1     | 0                                      |
// | 2..4  | 3     | pre-trigger field, LE                  |
// | 5     | 1     | 0                                      |
// | 6..8  | 3     | post-trigger field, LE                 |
// | 9..11 | 3     | 0                                      |
CommandPacket TriggerLengthPacket(const TriggerLengthFields& fields);

// How the condition reaches fields C and D of the trigger-mode byte.
enum class ConditionRule {
  // Trigger type 1 splits the condition: C = (condition >= 3), D = condition + C.
  SPLIT_FOR_TYPE_1,
  // C is always the polarity bit, D the low 2 bits of the condition.
  DIRECT,
};

constexpr uint16_t TRIGGER_TYPE_SPLIT = 1;

// The arguments of the trigger-and-sync-output command, at the widths read.
struct TriggerModeSettings {
  uint16_t trigger_type;  // compared whole, low 2 bits sent
  uint32_t polarity;      // bit 0
  uint16_t condition;
  uint32_t trigger_count; // 27 bits
  uint32_t flag;          // bit 0
  uint32_t selector;      // 3 bits
  uint32_t value;         // 10 bits
  uint32_t output;        // bit 0
};

struct TriggerFields {
  uint8_t c;  // 1 bit
  uint8_t d;  // 2 bits
};

TriggerFields ComputeTriggerFields(const TriggerModeSettings& settings, ConditionRule rule);

// | byte | width | field                                                       |
// |------|-------|-------------------------------------------------------------|
// | 0    | 1     | 0x0C                                                        |
// | 1    | 1     | 0                                                           |
// | 2    | 1     | bit 7 output, bits 6..5 D, bits 4..3 trigger type, bit 2 C  |
// | 3    | 1     | bits 3..1 selector, bit 0 flag                              |
// | 4..7 | 4     | trigger count, 27 bits LE                                   |
// | 8, 9 | 2     | 10-bit value LE                                             |
CommandPacket TriggerModePacket(const TriggerModeSettings& settings, ConditionRule rule);

}  // namespace kv
