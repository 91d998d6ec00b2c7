// ControlWord and SwitchWord: the whole input configuration of the
// instrument, built from a ChannelTriggerSettings record, and the
// configuration command that carries both words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/command_packet.h"
#include "common/protocol_codes.h"
#include "kv_records.h"

namespace kv {

constexpr size_t CONFIGURATION_PACKET_LENGTH = 10;

// How SwitchWord bit 1 is filled.
enum class TriggerSwitchBit {
  FROM_SOURCE,  // 1 when TriggerSource names a channel (0 to 3)
  CLEARED,      // always 0
};

// ControlWord (24 bits):
// | bits   | content                                          |
// |--------|--------------------------------------------------|
// | 23..16 | converter slots 0..3, two bits each, slot 0 high |
// | 15..13 | trigger source select                            |
// | 12     | TriggerControlFlag bit 0                         |
// | 11..8  | ControlFlag bit 0 of channels 0..3               |
// | 7..0   | gain pairs of channels 0..3, channel 0 high      |
//
// SwitchWord (14 bits):
// | bits            | content                                       |
// |-----------------|-----------------------------------------------|
// | 13..11 .. 4..2  | per channel 0..3: attenuator pair, SwitchFlag |
// | 1               | trigger source bit (see TriggerSwitchBit)     |
// | 0               | always 1: marks a word that was applied       |
struct ChannelTriggerWords {
  uint32_t control;
  uint16_t switch_word;
};

// Channel (0 to 3) feeding each converter slot 0 to 3.
struct ConverterSlots {
  uint8_t channel[4];
};

// Alternate mode puts the trigger-source channel into the slot pair of its
// own channels; a lone channel takes all four slots; otherwise each slot pair
// serves its own two channels. Slots the rules do not name keep their own
// channel (slot n, channel n).
ConverterSlots RouteConverters(const ChannelTriggerSettings& settings);

// ControlWord bits 23..16 for the routing: per slot the channel number's
// bit 0 as the higher bit and its bit 1 as the lower.
uint8_t ConverterRoutingByte(const ConverterSlots& slots);

// Both words. The gain and attenuator pairs are set only for channels whose
// ChannelOn is exactly 1; the others carry zeros there.
ChannelTriggerWords BuildChannelTriggerWords(const ChannelTriggerSettings& settings,
                                             TriggerSwitchBit trigger_bit);

// | byte | width | field                                  |
// |------|-------|----------------------------------------|
// | 0    | 1     | 0x12                                   |
// | 1    | 1     | 0                                      |
// | 2, 3 | 2     | step mask, LE (0 in the final packet)  |
// | 4..6 | 3     | ControlWord, LE                        |
// | 7    | 1     | 0                                      |
// | 8, 9 | 2     | SwitchWord, LE                         |
CommandPacket ConfigurationPacket(const ChannelTriggerWords& words, uint16_t step_mask);

// The record built from the per-channel 16-bit arrays (four entries each) and
// three 16-bit values, widening to the record's 32-bit fields with zeros;
// nullopt when an array is missing.
std::optional<ChannelTriggerSettings> SettingsFromArrays(const uint16_t* channel_on,
                                          const uint16_t* volt_div_index,
                                          const uint16_t* switch_flag,
                                          const uint16_t* control_flag, uint16_t trigger_source,
                                          uint16_t trigger_control_flag, uint16_t alt_mode);

}  // namespace kv
