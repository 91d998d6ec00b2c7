// Acquisition-settings exports on the wire: one command each, after the
// bus-mode exchange, and the bus mode 4 that follows slow trigger lengths.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

using kvtest::CommandLog;
using kvtest::Concat;
using kvtest::Lines;

// A ChannelLevelTable whose row for channel 2, step 3 is {118, 3018}.
struct LevelTable {
  uint16_t entries[72] = {};
  LevelTable() {
    entries[2 * 18 + 3 * 2] = 118;
    entries[2 * 18 + 3 * 2 + 1] = 3018;
  }
};

struct Case {
  const char* name;
  std::function<uint16_t(uint32_t device)> call;
  const char* packet;
};

std::vector<Case> Cases(const LevelTable& table) {
  return {
      {"channel position", [&](uint32_t d) { return dsoKVSetCHPos(d, table.entries, 3, 7, 2); },
       "16 00 00 00 C5 90 00 00"},
      {"channel position at 255",
       [&](uint32_t d) { return dsoKVSetCHPos(d, table.entries, 3, 255, 2); },
       "16 00 00 00 CA 9B 00 00"},
      {"trigger level", [](uint32_t d) { return dsoKVSetVTriggerLevel(d, 0xDEADBEEF, 128); },
       "16 00 01 00 FB 11 00 00"},
      {"trigger length", [](uint32_t d) { return dsoKVSetHTriggerLength(d, 1000, 50, 10, 0); },
       "0F 00 0B FA FF 00 0B FA FF 00 00 00"},
      {"buffer size", [](uint32_t d) { return dsoKVSetBufferSize(d, 0xAB); }, "0D 0F 03 00"},
      {"sample rate", [](uint32_t d) { return dsoKVSetSampleRate(d, 24, 0); },
       "0E 00 03 00 B1 3C FF FF 00 00 00 00"},
      {"sample rate, high rate", [](uint32_t d) { return dsoKVSetSampleRate(d, 24, 1); },
       "0E 00 03 00 2D CF FF FF 00 00 00 00"},
      {"sample rate past the table",
       [](uint32_t d) { return dsoKVSetSampleRate(d, 38, 0x12345678); },
       "0E 00 03 00 78 56 34 12 00 00 00 00"},
      {"trigger mode, split condition",
       [](uint32_t d) { return dsoKVSetTriggerAndSyncOutput(d, 1, 0, 5, 0, 0, 0, 0, 0); },
       "0C 00 4C 00 00 00 00 00 00 00"},
      {"trigger mode, all fields",
       [](uint32_t d) {
         return dsoKVSetTriggerAndSyncOutput(d, 0, 1, 2, 0x12345678, 1, 5, 0x2AB, 1);
       },
       "0C 00 C4 0B 78 56 34 02 AB 02"},
  };
}

TEST(SettingsCommands, EachSendsOnePacketAfterTheBusModeExchange) {
  LevelTable table;
  for (const Case& c : Cases(table)) {
    kvtest::TestDevice device;
    device.Attach(0);
    EXPECT_EQ(c.call(0x10000), 1) << c.name << ": only the low 16 bits pick the device";
    EXPECT_EQ(device.Log(), CommandLog(c.packet)) << c.name;
  }
}

TEST(SettingsCommands, NoLinkOrRejectedWriteGivesZero) {
  LevelTable table;
  for (const Case& c : Cases(table)) {
    kvtest::TestDevice device;
    EXPECT_EQ(c.call(0), 0) << c.name;
    EXPECT_TRUE(device.Events().empty()) << c.name;
    device.Attach(0);
    device.FailTransfer(3);  // B3, B2, then the write
    EXPECT_EQ(c.call(0), 0) << c.name;
  }
}

TEST(ChannelPosition, ChannelAbove3OrNoTableSendsNothing) {
  kvtest::TestDevice device;
  device.Attach(0);
  LevelTable table;
  EXPECT_EQ(dsoKVSetCHPos(0, table.entries, 3, 7, 4), 0);
  EXPECT_EQ(dsoKVSetCHPos(0, table.entries, 3, 7, 0xFFFF), 0);
  EXPECT_EQ(dsoKVSetCHPos(0, nullptr, 3, 7, 2), 0);
  EXPECT_TRUE(device.Events().empty());
}

TEST(TriggerLength, SlowTimeBasesLeaveBusMode4EvenAfterAFailedWrite) {
  struct LengthCase {
    uint16_t time_base, mode;
    bool fail_write;
    const char* packet;
    bool bus_mode_4;
  } cases[] = {
      {30, 1, false, "0F 00 2F F4 FF 00 2F F4 FF 00 00 00", true},
      {24, 2, false, "0F 00 FF FB FF 00 17 F8 FF 00 00 00", true},
      {37, 0, true, "0F 00 0B FA FF 00 0B FA FF 00 00 00", true},
      {23, 1, false, "0F 00 0B FA FF 00 0B FA FF 00 00 00", false},
      {0, 0, true, "0F 00 0B FA FF 00 0B FA FF 00 00 00", false},
  };
  for (const LengthCase& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    if (c.fail_write) device.FailTransfer(3);
    EXPECT_EQ(dsoKVSetHTriggerLength(0, 1000, 50, c.time_base, c.mode), c.fail_write ? 0 : 1)
        << c.time_base;
    Lines after_write = c.bus_mode_4 ? kvtest::BusMode4() : Lines{};
    EXPECT_EQ(device.Log(),
              Concat({kvtest::BusMode1(), {"open 0", std::string("write: ") + c.packet},
                      after_write, {"close 0"}}))
        << c.time_base;
  }
}

}  // namespace
