// Start arithmetic, read sizes, alignment and delivery rules of a triggered readout.
#include <gtest/gtest.h>

#include <string>

#include "readout/triggered_readout.h"

namespace {

using kv::LAN_READOUT_RULES;
using kv::USB_READOUT_RULES;

ReadControl Control(uint16_t mask, uint16_t time_base, uint16_t source, int16_t alt = 0,
                    int16_t raw = 0) {
  ReadControl control{};
  control.ChannelMask = mask;
  control.TimeBaseIndex = time_base;
  control.TriggerSource = source;
  control.TriggerPosition = 50;
  control.AltMode = alt;
  control.RawAllChannels = raw;
  return control;
}

TEST(TriggeredReadWindow, WrapsOnUsbAndGoesNegativeOnLan) {
  struct Case {
    uint32_t trigger, length;
    uint16_t position;
    bool wrap;
    uint32_t start, offset;
  } cases[] = {
      // 500 before address 100: 16776816 on USB, -400 on LAN.
      {100, 1000, 50, true, 16776704, 112},
      {100, 1000, 50, false, static_cast<uint32_t>(-512), 112},
      {5000, 1000, 10, true, 4608, 292},
      {5000, 1000, 10, false, 4608, 292},
      // 1.5 before: the fraction is dropped after the subtraction, toward zero.
      {100, 3, 50, true, 0, 98},
      {1, 3, 50, true, 0, 0},
      {0, 3, 50, true, 16776704, 510},
      {0, 3, 50, false, static_cast<uint32_t>(-512), 511},
      // The 32-bit product wraps; a distance beyond the whole memory keeps its remainder.
      {0, 0xFFFFFFFF, 100, true, 7381504, 472},
  };
  for (const Case& c : cases) {
    kv::ReadWindow window = kv::TriggeredReadWindow(c.trigger, c.length, c.position, c.wrap);
    EXPECT_EQ(window.start, c.start) << c.trigger << " " << c.length << " " << c.wrap;
    EXPECT_EQ(window.offset, c.offset) << c.trigger << " " << c.length << " " << c.wrap;
  }
}

TEST(TriggeredReadSize, CountsGroupsTwicePerReadLengthUnitAndRefusesOverflow) {
  auto thousand = kv::PlanTriggeredRead(1000);
  ASSERT_TRUE(thousand);
  EXPECT_EQ(thousand->read_length, 4048u);
  EXPECT_EQ(thousand->byte_count, 8096u);
  EXPECT_EQ(thousand->work_samples, 2024u);
  auto empty = kv::PlanTriggeredRead(0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->byte_count, 4096u);

  auto largest = kv::PlanTriggeredRead(1073740799);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->byte_count, 4294967292u);
  EXPECT_FALSE(kv::PlanTriggeredRead(1073740800));
  EXPECT_FALSE(kv::PlanTriggeredRead(0xFFFFFFF0));
}

TEST(AlignedWorkPosition, SkipsTheLeadInAndTakesTheSecondPairEarlierOnUsb) {
  for (uint32_t channel = 0; channel < 4; ++channel) {
    EXPECT_EQ(kv::AlignedWorkPosition(channel, 112, USB_READOUT_RULES), channel < 2 ? 624u : 623u);
    EXPECT_EQ(kv::AlignedWorkPosition(channel, 292, LAN_READOUT_RULES), 804u);
  }
}

// One token per application array: "." not written, "=k" copied from work
// array k, "+k" merged from work arrays k and k + 1.
std::string Describe(const kv::DeliveryPlan& plan) {
  std::string text;
  for (const kv::ChannelDelivery& d : plan) {
    if (!text.empty()) text += ' ';
    if (d.kind == kv::Delivery::NONE) text += '.';
    else text += (d.kind == kv::Delivery::COPY ? "=" : "+") + std::to_string(d.source);
  }
  return text;
}

TEST(PlanDelivery, FollowsRawThenAlternateThenPerPairRules) {
  struct Case {
    ReadControl control;
    kv::ReadoutRules rules;
    const char* plan;
  } cases[] = {
      {Control(0b1111, 5, 0), USB_READOUT_RULES, "=0 =1 =2 =3"},
      // Only channel 2 on: channel 4 still gets its pair's merge.
      {Control(0b0010, 5, 0), USB_READOUT_RULES, ". +0 . +2"},
      {Control(0b0010, 10, 0), USB_READOUT_RULES, ". =1 . =3"},
      {Control(0b0101, 9, 0), USB_READOUT_RULES, "+0 . +2 ."},
      {Control(0b0001, 12, 0), USB_READOUT_RULES, "=0 . . =3"},
      {Control(0b1100, 0, 0), USB_READOUT_RULES, ". +0 =2 =3"},
      // RawAllChannels copies everything on USB and is not read on LAN.
      {Control(0b0001, 5, 0, 0, 1), USB_READOUT_RULES, "=0 =1 =2 =3"},
      {Control(0b0001, 5, 0, 0, 1), LAN_READOUT_RULES, "+0 . . +2"},
      {Control(0b1111, 5, 0, 0, 1), LAN_READOUT_RULES, "=0 =1 =2 =3"},
      // Alternate mode: only the trigger source, whatever the mask.
      {Control(0b0000, 5, 2, 1), USB_READOUT_RULES, ". . +2 ."},
      {Control(0b1111, 5, 1, 1), USB_READOUT_RULES, ". +0 . ."},
      {Control(0b1111, 10, 3, 1), USB_READOUT_RULES, ". . . =3"},
      {Control(0b1111, 5, 4, 1), USB_READOUT_RULES, ". . . ."},
      {Control(0b1111, 5, 2, 1, 1), USB_READOUT_RULES, "=0 =1 =2 =3"},
      {Control(0b1111, 5, 2, 2), USB_READOUT_RULES, "=0 =1 =2 =3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(kv::PlanDelivery(c.control, c.rules)), c.plan)
        << "mask " << c.control.ChannelMask << " time base " << c.control.TimeBaseIndex
        << " source " << c.control.TriggerSource << " alt " << c.control.AltMode << " raw "
        << c.control.RawAllChannels;
  }
}

TEST(PlanInsertOrder, PutsTheTriggerSourceFirst) {
  struct Case {
    ReadControl control;
    std::string order;
  } cases[] = {
      {Control(0b0001, 5, 2), "20"},
      {Control(0b1111, 5, 3), "3012"},
      {Control(0b1010, 5, 7), "13"},
      {Control(0b0000, 5, 7), ""},
      {Control(0b0100, 5, 2, 1), "2"},
      {Control(0b1011, 5, 2, 1), ""},
      {Control(0b1111, 5, 9, 1), ""},
  };
  for (const Case& c : cases) {
    kv::ChannelOrder order = kv::PlanInsertOrder(c.control);
    std::string text;
    for (uint32_t i = 0; i < order.count; ++i) text += std::to_string(order.channels[i]);
    EXPECT_EQ(text, c.order) << "mask " << c.control.ChannelMask << " source "
                             << c.control.TriggerSource << " alt " << c.control.AltMode;
  }
}

}  // namespace
