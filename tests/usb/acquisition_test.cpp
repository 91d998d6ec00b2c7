// Acquisition-control exports on the wire: single commands, the two-command
// exports, the status queries and the hardware counter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

using kvtest::CommandLog;
using kvtest::Concat;
using kvtest::Lines;

struct CommandCase {
  const char* name;
  std::function<uint32_t(uint32_t device)> call;
  const char* packet;
};

const CommandCase SINGLE_COMMANDS[] = {
    {"init sdram", dsoKVInitSDRam, "18 00"},
    {"start collect", dsoKVStartCollectData, "03 00"},
    {"start trigger", dsoKVStartTrigger, "04 00"},
    {"roll mode on", dsoKVOpenRollMode, "19 00 01 00"},
    {"roll mode off", dsoKVCloseRollMode, "19 00 00 00"},
    {"peak detect off", dsoKVClosePeakDetect, "1A 00 00 00 00 00 00 00 00 00"},
    {"peak detect step 5", [](uint32_t d) { return dsoKVSetPeakDetect(d, 5, 0); },
     "1A 00 FF FF FF 0F 01 00 00 00"},
    {"peak detect step 24", [](uint32_t d) { return dsoKVSetPeakDetect(d, 24, 0); },
     "1A 00 61 79 FE 0F 01 00 00 00"},
    {"peak detect step 24, high rate", [](uint32_t d) { return dsoKVSetPeakDetect(d, 24, 1); },
     "1A 00 59 9E FF 0F 01 00 00 00"},
    {"peak detect step 34", [](uint32_t d) { return dsoKVSetPeakDetect(d, 34, 0); },
     "1A 00 01 3E 14 04 01 00 00 00"},
    {"hardware counter", [](uint32_t d) { return dsoKVSetHardFC(d, 0x1FF); }, "10 00 FF 00"},
};

TEST(ControlCommands, EachSendsOnePacketAfterTheBusModeExchange) {
  for (const CommandCase& c : SINGLE_COMMANDS) {
    kvtest::TestDevice device;
    device.Attach(0);
    EXPECT_EQ(c.call(0), 1u) << c.name;
    EXPECT_EQ(device.Log(), CommandLog(c.packet)) << c.name;
  }
}

TEST(ControlCommands, NoLinkOrRejectedWriteGivesZero) {
  for (const CommandCase& c : SINGLE_COMMANDS) {
    kvtest::TestDevice device;
    EXPECT_EQ(c.call(0), 0u) << c.name;
    EXPECT_TRUE(device.Events().empty()) << c.name;
    device.Attach(0);
    device.FailTransfer(3);
    EXPECT_EQ(c.call(0), 0u) << c.name;
  }
}

TEST(PeakDetect, StepAbove34IsRefusedWithNothingSent) {
  kvtest::TestDevice device;
  device.Attach(0);
  for (uint16_t time_base : {35, 37, 0xFFFF}) {
    EXPECT_EQ(dsoKVSetPeakDetect(0, time_base, 0), 0) << time_base;
    EXPECT_EQ(dsoKVSetPeakDetect(0, time_base, 1), 0) << time_base;
  }
  EXPECT_TRUE(device.Events().empty());
}

// Exports made of two whole commands: the first result is ignored, the
// second decides.
TEST(TwoCommandExports, EachCommandHasItsOwnBusModeExchange) {
  struct Case {
    const char* name;
    std::function<uint32_t(uint32_t)> call;
    const char* first;
    const char* second;
  } cases[] = {
      {"force trigger", dsoKVForceTrigger, "04 00", "02 00"},
      {"reset counter", dsoKVResetCnter, "10 00 03 00", "10 00 01 00"},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    EXPECT_EQ(c.call(0), 1u) << c.name;
    EXPECT_EQ(device.Log(), Concat({CommandLog(c.first), CommandLog(c.second)})) << c.name;

    device.Clear();
    device.FailTransfer(3);  // the first write
    EXPECT_EQ(c.call(0), 1u) << c.name << ": the first result is not looked at";
    EXPECT_EQ(kvtest::Writes(device.Log()), (Lines{c.first, c.second})) << c.name;

    device.Clear();
    device.FailTransfer(6);  // the second write
    EXPECT_EQ(c.call(0), 0u) << c.name;

    device.Clear();
    device.RefuseOpensAfter(2);  // the first command's two opens
    EXPECT_EQ(c.call(0), 0u) << c.name;
    EXPECT_EQ(kvtest::Writes(device.Log()), (Lines{c.first})) << c.name << ": first stays sent";
    device.AllowOpens();
  }
}

std::vector<uint8_t> Reply(std::vector<uint8_t> head, uint32_t size) {
  head.resize(size, 0);
  return head;
}

TEST(StatusQueries, EachMakesItsOwnQueryAndReturnsItsField) {
  struct Case {
    uint8_t status;
    uint8_t bus_status;
    uint16_t state, pack, sdram;
  } cases[] = {{0x1D, 1, 5, 1, 1}, {0xE0, 1, 0, 0, 0}, {0x1D, 0, 5, 1, 1}, {0x0A, 0, 2, 1, 0}};
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(c.bus_status);
    uint32_t block = c.bus_status != 0 ? 512 : 64;
    for (int query = 0; query < 3; ++query) {
      device.QueueRead(Reply({c.status}, block));
      // The rest of a full-speed reply: data that is never the status.
      for (uint32_t drained = block; drained < 512; drained += block) {
        device.QueueRead(Reply({0xFF}, block));
      }
    }
    EXPECT_EQ(dsoKVGetState(0), c.state) << int{c.status};
    EXPECT_EQ(dsoKVGetPackState(0), c.pack) << int{c.status};
    EXPECT_EQ(dsoKVGetSDRamInit(0), c.sdram) << int{c.status};
    Lines log = device.Log();
    EXPECT_EQ(kvtest::CountLines(log, "write: 06 00"), 3);
    EXPECT_EQ(kvtest::CountLines(log, "read " + std::to_string(block)), 3 * 512 / block);
  }
}

TEST(StatusQueries, FailedQueryReadsAsZero) {
  std::function<uint16_t(uint32_t)> queries[] = {dsoKVGetState, dsoKVGetPackState,
                                                 dsoKVGetSDRamInit};
  for (const auto& query : queries) {
    kvtest::TestDevice device;
    EXPECT_EQ(query(0), 0) << "no link";
    device.Attach(0);
    device.QueueRead(Reply({0x1F}, 512));
    device.FailTransfer(5);  // B3, B2, the query write, B2, then the read
    EXPECT_EQ(query(0), 0) << "failed read";
  }
}

TEST(HardwareCounter, DoublesTheCounterAndGivesZeroOnFailure) {
  struct Case {
    std::vector<uint8_t> reply;
    bool fail_read;
    uint32_t value;
  } cases[] = {
      {{0x10, 0x00, 0x00, 0x00}, false, 32},
      {{0x00, 0x00, 0x00, 0x80}, false, 0},
      {{0x01, 0x02, 0x03, 0x04}, false, 0x08060402},
      {{0x10, 0x00, 0x00, 0x00}, true, 0},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.QueueRead(c.reply);
    if (c.fail_read) device.FailTransfer(5);
    EXPECT_EQ(dsoKVGetHardFC(0), c.value);
    EXPECT_EQ(kvtest::Writes(device.Log()), (Lines{"0A 00"}));
  }
  kvtest::TestDevice no_instrument;
  EXPECT_EQ(dsoKVGetHardFC(0), 0u);
}

}  // namespace
