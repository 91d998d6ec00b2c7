// The input side as configuration packets (0x12) leave it: the switch word
// held by the relays, which single-bit packets step one bit at a time, and
// the control word applied by the final packet. The instrument decodes from
// them each channel's volts-per-division step, the converter routing and the
// trigger source.
//
// Switch word (14 bits): per channel an attenuator pair and a switch flag
// (channel 0 in bits 13..11 down to channel 3 in bits 4..2), bit 1 "trigger
// source is a channel", bit 0 set once a word was applied.
// Control word (24 bits): converter slots 0..3 in bits 23..16 (two bits each,
// the higher one the channel's bit 0), trigger source select in bits 15..13,
// trigger control bit 12, channel control bits 11..8, gain pairs of channels
// 0..3 in bits 7..0.
#pragma once

#include <cstdint>
#include <optional>

#include "common/instrument_profile.h"

namespace kvsim {

constexpr unsigned VOLT_DIV_STEPS = kv::VOLT_DIV_STEP_COUNT;

class InputConfig {
 public:
  // One configuration packet. A step mask with one bit p set sets held switch
  // bit p - 2; one with only bit p clear clears it; any other nonzero mask
  // changes nothing. Mask 0 applies both words.
  void Apply(uint16_t step_mask, uint32_t control_word, uint16_t switch_word);

  uint16_t held_switch_word() const { return held_switch_; }
  uint32_t control_word() const { return control_; }

  // Volts-per-division step 0..8 from the attenuator thermometer code (v / 3)
  // and the gain pair (v mod 3). Codes beyond the table give the largest step.
  unsigned VoltDivIndex(unsigned channel) const;
  // The channel (0..3) converter slot 0..3 samples.
  unsigned SlotChannel(unsigned slot) const;
  // The channel the trigger select names, or none for a source that is not a channel.
  std::optional<unsigned> TriggerChannel() const;

 private:
  // Power-up: every attenuator at its highest range but no word applied
  // (bit 0 clear); slots route channels 0..3, trigger on channel 0, 1 V/div.
  uint16_t held_switch_ = 0x36D8;
  uint32_t control_ = 0x27C055;
};

// Volts per division of each step, from the instrument profile (10 mV to 5 V).
double VoltsPerDivision(unsigned step);

}  // namespace kvsim
