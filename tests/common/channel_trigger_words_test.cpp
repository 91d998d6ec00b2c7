// ControlWord, SwitchWord, converter routing, the configuration packet and
// the stepping decision.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/channel_trigger_words.h"
#include "common/switch_steps.h"
#include "tests/common/packet_hex.h"

namespace {

using kv::TriggerSwitchBit;
using kvtest::PacketHex;

struct Fields {
  std::array<uint32_t, 4> on{1, 1, 1, 1};
  std::array<uint16_t, 4> volt_div{};
  std::array<uint16_t, 4> switch_flag{};
  std::array<uint32_t, 4> control_flag{};
  uint16_t source = 0;
  uint32_t trigger_control = 0;
  uint16_t alt_mode = 0;
};

ChannelTriggerSettings Record(const Fields& f) {
  ChannelTriggerSettings s{};
  for (int c = 0; c < 4; ++c) {
    s.ChannelOn[c] = f.on[c];
    s.VoltDivIndex[c] = f.volt_div[c];
    s.SwitchFlag[c] = f.switch_flag[c];
    s.ControlFlag[c] = f.control_flag[c];
  }
  s.TriggerSource = f.source;
  s.TriggerControlFlag = f.trigger_control;
  s.AltMode = f.alt_mode;
  return s;
}

TEST(ChannelTriggerWords, DocumentedConfigurations) {
  struct Case {
    Fields fields;
    uint32_t control;
    uint16_t switch_word;
  } cases[] = {
      {{}, 0x27C055, 0x0003},
      {{{1, 1, 1, 1}, {2, 5, 8, 11}, {1, 0, 1, 0}, {0, 1, 0, 1}, 4, 1, 0}, 0x273503, 0x0AF9},
      {{{1, 1, 1, 1}, {0, 3, 6, 1}, {}, {}, 3, 0, 0}, 0x274056, 0x02C3},
      // Sources 1 and 2 select 0,0,0 and 1,0,0; flags take only bit 0.
      {{{1, 1, 1, 1}, {}, {2, 2, 2, 2}, {2, 2, 2, 2}, 1, 2, 0}, 0x270055, 0x0003},
      {{{1, 1, 1, 1}, {}, {}, {}, 2, 0, 0}, 0x278055, 0x0003},
  };
  for (const Case& c : cases) {
    kv::ChannelTriggerWords words =
        kv::BuildChannelTriggerWords(Record(c.fields), TriggerSwitchBit::FROM_SOURCE);
    EXPECT_EQ(words.control, c.control);
    EXPECT_EQ(words.switch_word, c.switch_word);
  }
}

TEST(ChannelTriggerWords, GainAndAttenuatorPairsPerStep) {
  // Channel 0 alone carries its pairs in ControlWord bits 7, 6 and
  // SwitchWord bits 13, 12.
  struct Case {
    uint16_t volt_div;
    uint32_t gain;
    uint16_t attenuator;
  } cases[] = {{0, 0b01, 0b00}, {1, 0b10, 0b00}, {2, 0b00, 0b00}, {3, 0b01, 0b01},
               {4, 0b10, 0b01}, {5, 0b00, 0b01}, {6, 0b01, 0b11}, {8, 0b00, 0b11},
               {9, 0b01, 0b11}, {10, 0b10, 0b11}, {11, 0b11, 0b11}, {0xFFFF, 0b11, 0b11}};
  for (const Case& c : cases) {
    Fields f;
    f.on = {1, 0, 0, 0};
    f.volt_div = {c.volt_div, 0, 0, 0};
    kv::ChannelTriggerWords words = kv::BuildChannelTriggerWords(Record(f), TriggerSwitchBit::FROM_SOURCE);
    EXPECT_EQ(words.control & 0xFF, c.gain << 6) << c.volt_div;
    EXPECT_EQ(words.switch_word, (c.attenuator << 12) | 3) << c.volt_div;
  }
}

TEST(ChannelTriggerWords, ChannelsNotExactlyOnGetNoPairs) {
  Fields f;
  f.on = {2, 0, 0, 0};
  f.volt_div = {11, 11, 11, 11};
  kv::ChannelTriggerWords words = kv::BuildChannelTriggerWords(Record(f), TriggerSwitchBit::FROM_SOURCE);
  EXPECT_EQ(words.control & 0xFF, 0u);
  EXPECT_EQ(words.switch_word, 0x0003);
  EXPECT_EQ(words.control >> 16, 0x27u) << "value 2 is not a lone channel";
}

TEST(ChannelTriggerWords, TriggerBitFollowsTheRuleAskedAndSelectDoesNot) {
  struct Case {
    uint16_t source;
    TriggerSwitchBit rule;
    uint16_t switch_word;
    uint32_t select;  // ControlWord bits 15..13
  } cases[] = {{0, TriggerSwitchBit::FROM_SOURCE, 0x0003, 0b110},
               {3, TriggerSwitchBit::FROM_SOURCE, 0x0003, 0b010},
               {4, TriggerSwitchBit::FROM_SOURCE, 0x0001, 0b001},
               {0xFFFF, TriggerSwitchBit::FROM_SOURCE, 0x0001, 0b001},
               {0, TriggerSwitchBit::CLEARED, 0x0001, 0b110},
               {3, TriggerSwitchBit::CLEARED, 0x0001, 0b010}};
  for (const Case& c : cases) {
    Fields f;
    f.source = c.source;
    kv::ChannelTriggerWords words = kv::BuildChannelTriggerWords(Record(f), c.rule);
    EXPECT_EQ(words.switch_word, c.switch_word) << c.source;
    EXPECT_EQ((words.control >> 13) & 7, c.select) << c.source;
  }
}

TEST(ConverterRouting, SlotsPerChannelSelection) {
  struct Case {
    std::array<uint32_t, 4> on;
    uint16_t source, alt_mode;
    std::array<uint8_t, 4> slots;
    uint8_t routing;
  } cases[] = {
      {{1, 1, 1, 1}, 0, 0, {0, 1, 2, 3}, 0x27},
      {{1, 1, 0, 0}, 0, 0, {0, 1, 2, 3}, 0x27},
      {{1, 0, 1, 0}, 0, 0, {0, 0, 2, 2}, 0x05},
      {{0, 1, 1, 1}, 0, 0, {1, 1, 2, 3}, 0xA7},
      {{0, 0, 0, 0}, 0, 0, {0, 1, 2, 3}, 0x27},
      {{1, 0, 0, 0}, 0, 0, {0, 0, 0, 0}, 0x00},
      {{0, 1, 0, 0}, 0, 0, {1, 1, 1, 1}, 0xAA},
      {{0, 0, 1, 0}, 0, 0, {2, 2, 2, 2}, 0x55},
      {{0, 0, 0, 1}, 0, 0, {3, 3, 3, 3}, 0xFF},
      {{1, 2, 0, 0}, 0, 0, {0, 1, 2, 3}, 0x27},  // 2 is neither on nor off
      {{2, 1, 0, 0}, 0, 0, {1, 1, 2, 3}, 0xA7},
      // Alternate mode: the source's slot pair takes the source; ChannelOn plays no part.
      {{1, 1, 1, 1}, 1, 1, {1, 1, 2, 3}, 0xA7},
      {{0, 0, 0, 1}, 0, 1, {0, 0, 2, 3}, 0x07},
      {{1, 0, 0, 0}, 2, 1, {0, 1, 2, 2}, 0x25},
      {{1, 0, 0, 0}, 3, 1, {0, 1, 3, 3}, 0x2F},
      {{1, 0, 0, 0}, 4, 1, {0, 1, 2, 3}, 0x27},
      {{1, 0, 0, 0}, 1, 2, {0, 0, 0, 0}, 0x00},  // AltMode 2 is not alternate mode
  };
  for (const Case& c : cases) {
    Fields f;
    f.on = c.on;
    f.source = c.source;
    f.alt_mode = c.alt_mode;
    kv::ConverterSlots slots = kv::RouteConverters(Record(f));
    std::array<uint8_t, 4> got = {slots.channel[0], slots.channel[1], slots.channel[2], slots.channel[3]};
    EXPECT_EQ(got, c.slots) << c.on[0] << c.on[1] << c.on[2] << c.on[3] << " alt " << c.alt_mode;
    EXPECT_EQ(kv::ConverterRoutingByte(slots), c.routing);
  }
}

TEST(ConfigurationPacket, CarriesMaskAndBothWords) {
  EXPECT_EQ(PacketHex(kv::ConfigurationPacket({0x27C055, 0x0003}, 0)),
            "12 00 00 00 55 C0 27 00 03 00");
  EXPECT_EQ(PacketHex(kv::ConfigurationPacket({0x273503, 0x0AF9}, 0xFFF7)),
            "12 00 F7 FF 03 35 27 00 F9 0A");
}

TEST(SettingsFromArrays, WidensIntoTheRecord) {
  const uint16_t on[4] = {1, 0, 2, 1}, volt_div[4] = {2, 5, 8, 11};
  const uint16_t switch_flag[4] = {1, 0, 1, 0}, control_flag[4] = {0xFFFF, 1, 0, 1};
  auto built = kv::SettingsFromArrays(on, volt_div, switch_flag, control_flag, 4, 0x8001, 1);
  ASSERT_TRUE(built.has_value());
  ChannelTriggerSettings s = *built;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.ChannelOn[c], on[c]);
    EXPECT_EQ(s.VoltDivIndex[c], volt_div[c]);
    EXPECT_EQ(s.SwitchFlag[c], switch_flag[c]);
    EXPECT_EQ(s.ControlFlag[c], control_flag[c]) << "zero-extended, not sign-extended";
  }
  EXPECT_EQ(s.TriggerSource, 4);
  EXPECT_EQ(s.TriggerControlFlag, 0x8001u);
  EXPECT_EQ(s.AltMode, 1);
  EXPECT_FALSE(kv::SettingsFromArrays(on, nullptr, switch_flag, control_flag, 0, 0, 0));
}

std::vector<uint16_t> Masks(uint16_t wanted, uint16_t held) {
  kv::SwitchSteps steps = kv::PlanSwitchSteps(wanted, held);
  return {steps.masks.begin(), steps.masks.begin() + static_cast<long>(steps.count)};
}

TEST(SwitchSteps, OnlyChangedBitsAgainstAValidHeldWord) {
  using M = std::vector<uint16_t>;
  struct Case {
    uint16_t wanted, held;
    M masks;
  } cases[] = {
      {0x0003, 0x0003, {}},
      {0x0003, 0x0001, {0x0008}},
      {0x0001, 0x0003, {0xFFF7}},
      {0x02C3, 0x0003, {0x0100, 0x0200, 0x0800}},
      {0x0003, 0x2003, {0x7FFF}},           // bit 13 cleared by the complement of 1 << 15
      {0x0003, 0x4003, {0xFFFF}},           // held bit 14: step 13
      {0x0003, 0x8003, {0xFFFF}},           // held bit 15: step 14
      {0x0003, 0xC003, {0xFFFF, 0xFFFF}},
      {0x3FFF, 0x3FFF, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Masks(c.wanted, c.held), c.masks) << std::hex << c.wanted << " held " << c.held;
  }
}

TEST(SwitchSteps, AllSixteenWhenTheHeldWordIsNotValid) {
  for (uint16_t held : {0x0000, 0x0002, 0xFFFE}) {
    std::vector<uint16_t> masks = Masks(0x0003, held);
    ASSERT_EQ(masks.size(), 16u) << held;
    EXPECT_EQ(masks[0], 0x0008);
    for (size_t i = 1; i < 13; ++i) EXPECT_EQ(masks[i], static_cast<uint16_t>(~(1u << (i + 3)))) << i;
    for (size_t i = 13; i < 16; ++i) EXPECT_EQ(masks[i], 0xFFFF) << i;
  }
}

}  // namespace
