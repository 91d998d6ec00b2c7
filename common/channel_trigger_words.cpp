// ControlWord, SwitchWord and the configuration packet.
#include "common/channel_trigger_words.h"

#include "base/le_bytes.h"

namespace kv {
namespace {

constexpr unsigned CHANNELS = 4;
constexpr uint32_t ALT_MODE_ON = 1;

// On and off are tested as exact values, so a ChannelOn of 2 is neither. LoneChannel and
// RouteConverters treat that third case differently from off.
bool IsOn(uint32_t channel_on) { return channel_on == 1; }
bool IsOff(uint32_t channel_on) { return channel_on == 0; }
bool IsChannel(uint16_t source) { return source < CHANNELS; }

// ControlWord bits 15, 14, 13 for sources 0 to 3, then for any other source.
constexpr uint8_t SOURCE_SELECT[CHANNELS + 1] = {0b110, 0b000, 0b100, 0b010, 0b001};

// Gain pair follows the 1-2-5 step inside a decade; steps 11 and above are 1, 1.
constexpr uint8_t GAIN_BY_STEP_IN_DECADE[3] = {0b01, 0b10, 0b00};
constexpr uint16_t GAIN_TABLE_LAST = 10;
constexpr uint8_t GAIN_BEYOND_TABLE = 0b11;

// Attenuator pair: thermometer code of the decade (v / 3), saturating at 1, 1.
constexpr uint8_t ATTENUATOR_BY_DECADE[3] = {0b00, 0b01, 0b11};

// Step 4 gives 4 % 3 = 1 and so 0b10. The limit is tested first because steps from 11 on no longer
// follow the repeating pattern.
uint8_t GainPair(uint16_t volt_div) {
  return volt_div > GAIN_TABLE_LAST ? GAIN_BEYOND_TABLE : GAIN_BY_STEP_IN_DECADE[volt_div % 3];
}

// Step 4 is in decade 1 and gives 0b01; every step from 6 up gives 0b11.
uint8_t AttenuatorPair(uint16_t volt_div) {
  unsigned decade = volt_div / 3u;
  return ATTENUATOR_BY_DECADE[decade < 2 ? decade : 2];
}

// The one channel that is on while the other three are off, or -1.
int LoneChannel(const ChannelTriggerSettings& s) {
  int lone = -1;
  for (unsigned c = 0; c < CHANNELS; ++c) {
    if (IsOn(s.ChannelOn[c])) {
      if (lone >= 0) return -1;
      lone = static_cast<int>(c);
    } else if (!IsOff(s.ChannelOn[c])) {
      // A value that is neither 0 nor 1 rules out a lone channel, even with one channel on: {1, 0,
      // 0, 2} gives -1.
      return -1;
    }
  }
  return lone;
}

uint32_t ControlBits(const ChannelTriggerSettings& s) {
  // Any source above 3 is mapped to the extra fifth entry, which also keeps the index inside the
  // table.
  uint32_t source = SOURCE_SELECT[IsChannel(s.TriggerSource) ? s.TriggerSource : CHANNELS];
  uint32_t word = (source << 13) | ((s.TriggerControlFlag & 1) << 12);
  for (unsigned c = 0; c < CHANNELS; ++c) {
    // Channel 0 lands on bit 11 and channel 3 on bit 8; the gain pairs below shift by 6, 4, 2 and
    // 0.
    word |= (s.ControlFlag[c] & 1) << (11 - c);
    if (IsOn(s.ChannelOn[c])) word |= static_cast<uint32_t>(GainPair(s.VoltDivIndex[c])) << (6 - 2 * c);
  }
  return word;
}

uint16_t SwitchBits(const ChannelTriggerSettings& s, TriggerSwitchBit trigger_bit) {
  uint32_t word = 1;
  if (trigger_bit == TriggerSwitchBit::FROM_SOURCE && IsChannel(s.TriggerSource)) word |= 2;
  for (unsigned c = 0; c < CHANNELS; ++c) {
    // The flag bits are 11, 8, 5 and 2, each with its attenuator pair in the two bits above.
    // Channel 0 on, at step 4 with its flag set, adds 0x0800 + 0x1000 = 0x1800.
    unsigned flag_bit = 11 - 3 * c;
    word |= static_cast<uint32_t>(s.SwitchFlag[c] & 1) << flag_bit;
    if (IsOn(s.ChannelOn[c])) {
      word |= static_cast<uint32_t>(AttenuatorPair(s.VoltDivIndex[c])) << (flag_bit + 1);
    }
  }
  return static_cast<uint16_t>(word);
}

}  // namespace

// The rules are tried in order and the first that applies returns, so alternate mode wins over a
// lone channel.
ConverterSlots RouteConverters(const ChannelTriggerSettings& s) {
  ConverterSlots slots = {{0, 1, 2, 3}};
  if (s.AltMode == ALT_MODE_ON) {
    // A source above 3 leaves the slots as they start, and the lone-channel rule is still skipped.
    if (IsChannel(s.TriggerSource)) {
      unsigned first = s.TriggerSource < 2 ? 0 : 2;
      // Source 3 gives slots {0, 1, 3, 3}.
      slots.channel[first] = slots.channel[first + 1] = static_cast<uint8_t>(s.TriggerSource);
    }
    return slots;
  }
  int lone = LoneChannel(s);
  if (lone >= 0) {
    for (uint8_t& slot : slots.channel) slot = static_cast<uint8_t>(lone);
    return slots;
  }
  for (unsigned a = 0; a < CHANNELS; a += 2) {
    unsigned b = a + 1;
    bool a_on = IsOn(s.ChannelOn[a]);
    bool b_on = IsOn(s.ChannelOn[b]);
    // The first slot goes to the partner whenever its own channel is not exactly 1 and the partner
    // is on. With channels 0, 1 and 3 on and 2 off, the slots become {0, 1, 3, 3}.
    slots.channel[a] = static_cast<uint8_t>(!a_on && b_on ? b : a);
    // The second slot is stricter: its own channel must be exactly 0 to give way, so ChannelOn
    // values 1 and 2 in a pair leave both slots with their own channels.
    slots.channel[b] = static_cast<uint8_t>(a_on && IsOff(s.ChannelOn[b]) ? a : b);
  }
  return slots;
}

uint8_t ConverterRoutingByte(const ConverterSlots& slots) {
  uint32_t byte = 0;
  for (unsigned slot = 0; slot < CHANNELS; ++slot) {
    uint32_t channel = slots.channel[slot];
    // The swap turns channel 1 into 0b10 and channel 2 into 0b01, so slots {0, 1, 2, 3} make the
    // byte 0x27.
    uint32_t code = ((channel & 1) << 1) | ((channel >> 1) & 1);
    byte |= code << (6 - 2 * slot);
  }
  return static_cast<uint8_t>(byte);
}

ChannelTriggerWords BuildChannelTriggerWords(const ChannelTriggerSettings& settings,
                                             TriggerSwitchBit trigger_bit) {
  uint32_t routing = ConverterRoutingByte(RouteConverters(settings));
  // ControlBits stays within bits 15..0, so the shifted routing byte never overlaps it.
  return {(routing << 16) | ControlBits(settings), SwitchBits(settings, trigger_bit)};
}

CommandPacket ConfigurationPacket(const ChannelTriggerWords& words, uint16_t step_mask) {
  CommandPacket packet = MakePacket(CMD_CONFIGURE, CONFIGURATION_PACKET_LENGTH);
  PutLE16(packet.data() + 2, step_mask);
  // Three bytes are written, so byte 7 keeps the zero from MakePacket.
  PutLE24(packet.data() + 4, words.control);
  PutLE16(packet.data() + 8, words.switch_word);
  return packet;
}

std::optional<ChannelTriggerSettings> SettingsFromArrays(
    const uint16_t* channel_on, const uint16_t* volt_div_index, const uint16_t* switch_flag,
    const uint16_t* control_flag, uint16_t trigger_source, uint16_t trigger_control_flag,
    uint16_t alt_mode) {
  if (channel_on == nullptr || volt_div_index == nullptr || switch_flag == nullptr ||
      control_flag == nullptr) {
    return std::nullopt;
  }
  ChannelTriggerSettings settings{};
  for (unsigned c = 0; c < CHANNELS; ++c) {
    settings.ChannelOn[c] = channel_on[c];
    settings.VoltDivIndex[c] = volt_div_index[c];
    settings.SwitchFlag[c] = switch_flag[c];
    settings.ControlFlag[c] = control_flag[c];
  }
  settings.TriggerSource = trigger_source;
  settings.TriggerControlFlag = trigger_control_flag;
  settings.AltMode = alt_mode;
  return settings;
}

}  // namespace kv
