// Commands and queries of the LAN library: datagrams, pauses and results
// against the scripted peer, with the points where LAN differs from USB.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/lan/lan_fixture.h"

namespace {

using kvtest::Answer;
using kvtest::Bytes;
using kvtest::Concat;
using kvtest::LanTest;
using kvtest::Lines;

struct CommandCase {
  const char* name;
  std::function<uint32_t()> call;
  Lines log;
  uint32_t result = 1;
};

// A ChannelLevelTable (four channels of nine rows) whose every row is {level, level}.
std::vector<uint16_t> FlatLevelTable(uint16_t level) { return std::vector<uint16_t>(72, level); }

std::string Repeat(const char* byte, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += std::string(" ") + byte;
  return text;
}

using Commands = LanTest;

TEST_F(Commands, SendThePreludeTheRequestAndTheirPauses) {
  static const std::vector<uint16_t> table = FlatLevelTable(0x234);
  const uint16_t calibration[] = {0x1234, 0x00FF};
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const CommandCase cases[] = {
      {"channel position", [] { return dsoLANSetCHPos(0, table.data(), 0, 7, 1); },
       {"27", "16 00 00 00 34 52 00 00"}},
      {"trigger level", [] { return dsoLANSetVTriggerLevel(0, 0xDEAD, 128); },
       {"27", "16 00 01 00 FB 11 00 00"}},
      {"trigger length, slow, nothing follows",
       [] { return dsoLANSetHTriggerLength(0, 1000, 50, 30, 1); },
       {"27", "0F 00 2F F4 FF 00 2F F4 FF 00 00 00"}},
      {"buffer size", [] { return dsoLANSetBufferSize(0, 0xAB); }, {"27", "0D 0F 03 00"}},
      {"sample rate", [] { return dsoLANSetSampleRate(0, 24, 1); },
       {"27", "0E 00 03 00 2D CF FF FF 00 00 00 00"}},
      {"trigger mode without the condition split",
       [] { return dsoLANSetTriggerAndSyncOutput(0, 1, 0, 5, 0, 0, 0, 0, 0); },
       {"27", "0C 00 28 00 00 00 00 00 00 00"}},
      {"init sample memory", [] { return dsoLANInitSDRam(0); }, {"27", "18 00"}},
      {"start collecting", [] { return dsoLANStartCollectData(0); },
       {"27", "03 00", "pause 5"}},
      {"start trigger", [] { return dsoLANStartTrigger(0); }, {"27", "04 00", "pause 5"}},
      {"force trigger", [] { return dsoLANForceTrigger(0); },
       {"27", "04 00", "pause 5", "27", "02 00", "pause 5"}},
      {"roll mode on", [] { return dsoLANOpenRollMode(0); }, {"27", "19 00 01 00"}},
      {"roll mode off", [] { return dsoLANCloseRollMode(0); }, {"27", "19 00 00 00"}},
      {"peak detect", [] { return dsoLANSetPeakDetect(0, 24, 1); },
       {"27", "1A 00 59 9E FF 0F 01 00 00 00"}},
      {"peak detect off", [] { return dsoLANClosePeakDetect(0); },
       {"27", "1A 00 00 00 00 00 00 00 00 00"}},
      {"hardware counter", [] { return dsoLANSetHardFC(0, 0x1FF); }, {"27", "10 00 FF 00"}},
      {"counter reset", [] { return dsoLANResetCnter(0); },
       {"27", "10 00 03 00", "27", "10 00 01 00"}},
      {"calibration write", [&] { return dsoLANWriteCalibrationData(0, calibration, 2); },
       {"27", "1D 00 00 14 02 00 34 12 FF 00" + Repeat("FF", 246), "pause 5"}},
      {"network settings",
       [&] { return dsoLANModeSetIPAddr(0, 0xC0A80164, 0x11223344, 0x55667788, 5000, mac); },
       {"27", "20 00 A8 C0 64 01 66 55 88 77 22 11 44 33 88 13 11 00 33 22 55 44"}},
      {"WiFi reset", [] { return dsoLANResetWIFI(0); }, {"27", "2A 00"}},
      {"generator off", [] { return ddsLANSetOnOff(0, 0); }, {"27", "31 00"}},
      {"generator on", [] { return ddsLANSetOnOff(0, 0x100); }, {"27", "30 00"}},
      {"generator control bit", [] { return ddsLANSetCmd(0, 3); }, {"27", "33 00 04 00"}},
      {"sync out off", [] { return ddsLANSetSyncOut(0, 0); }, {"27", "3A 00"}},
      {"sync out on", [] { return ddsLANSetSyncOut(0, 0x80000000); }, {"27", "39 00"}},
  };
  for (const CommandCase& c : cases) {
    peer_.Clear();
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(peer_.Log(), c.log) << c.name;
  }
}

TEST_F(Commands, ChannelAboveThreeIsSentWithFFAndWithoutReadingTheTable) {
  const uint16_t one_row[2] = {0x234, 0x234};  // a table far too short for channel 7
  EXPECT_EQ(dsoLANSetCHPos(0, one_row, 0, 7, 7), 1u);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "16 00 00 00 00 FF 00 00"}));
}

TEST_F(Commands, RefusedArgumentsSendNothing) {
  uint16_t calibration[126] = {};
  uint16_t length = 7;
  uint16_t periods = 9;
  const CommandCase cases[] = {
      {"peak detect past the table", [] { return dsoLANSetPeakDetect(0, 35, 0); }, {}, 0},
      {"calibration write of 126 values",
       [&] { return dsoLANWriteCalibrationData(0, calibration, 126); }, {}, 0},
      {"calibration write without a table",
       [] { return dsoLANWriteCalibrationData(0, nullptr, 1); }, {}, 0},
      {"level table missing", [] { return dsoLANSetCHPos(0, nullptr, 0, 0, 0); }, {}, 0},
      {"MAC missing", [] { return dsoLANModeSetIPAddr(0, 1, 2, 3, 4, nullptr); }, {}, 0},
      {"download without points", [] { return ddsLANDownload(0, 1, nullptr); }, {}, 0},
      {"negative frequency", [&] { return ddsLANSetFrequency(0, -5.0, &length, &periods); }, {}, 0},
      {"infinite frequency",
       [&] {
         return ddsLANSetFrequency(0, std::numeric_limits<double>::infinity(), &length, &periods);
       },
       {}, 0},
      {"frequency at the limit", [&] { return ddsLANSetFrequency(0, 1e14, &length, &periods); },
       {}, 0},
      {"frequency cell missing", [&] { return ddsLANSetFrequency(0, 1000, nullptr, &periods); },
       {}, 0},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_TRUE(peer_.Log().empty()) << c.name;
  }
  EXPECT_EQ(length, 7);
  EXPECT_EQ(periods, 9);
  EXPECT_EQ(dsoLANWriteCalibrationData(0, calibration, 125), 1u) << "125 values fit";
}

TEST_F(Commands, ClosedSlotGivesZero) {
  dsoLANClose(0);
  EXPECT_EQ(dsoLANStartTrigger(0), 0u);
  EXPECT_EQ(dsoLANResetCnter(0), 0u);
  EXPECT_EQ(ddsLANSetOnOff(0, 1), 0u);
}

TEST_F(Commands, FrequencyFillsTheCellsThenSendsTheDivider) {
  struct Case {
    double hertz;
    uint16_t length;
    uint16_t periods;
    const char* request;
  };
  for (const Case& c : {Case{1000, 2083, 1, "34 00 30 00"}, Case{0.5, 2048, 1, "34 00 BC BE"},
                        Case{std::nan(""), 2048, 1, "34 00 BC BE"},
                        Case{1000000, 4000, 20, "34 00 00 00"}}) {
    peer_.Clear();
    uint16_t length = 0;
    uint16_t periods = 0;
    EXPECT_EQ(ddsLANSetFrequency(0, c.hertz, &length, &periods), 1u) << c.hertz;
    EXPECT_EQ(length, c.length) << c.hertz;
    EXPECT_EQ(periods, c.periods) << c.hertz;
    EXPECT_EQ(peer_.Log(), (Lines{"27", c.request})) << c.hertz;
  }
  dsoLANClose(0);
  uint16_t length = 0;
  uint16_t periods = 0;
  EXPECT_EQ(ddsLANSetFrequency(0, 1000, &length, &periods), 0u);
  EXPECT_EQ(length, 2083) << "cells are filled even when the send fails";
}

TEST_F(Commands, DownloadSendsOnePreludeAndAllChunksBackToBackAndReturnsZero) {
  std::vector<uint16_t> points(2083);
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<uint16_t>(0x0100 + i);
  EXPECT_EQ(ddsLANDownload(0, 29, points.data()), 0u) << "no chunk is due below 30 points";
  EXPECT_EQ(peer_.Log(), (Lines{"27", "35 00 1D 00"}));
  peer_.Clear();
  EXPECT_EQ(ddsLANDownload(0, 2083, points.data()), 0u);
  Lines log = peer_.Log();
  ASSERT_EQ(log.size(), 1u + 2 * 70 + 1) << "no pause anywhere";
  EXPECT_EQ(log.front(), "27");
  EXPECT_EQ(log[1], "37 00 20 00");
  EXPECT_EQ(log[2].substr(0, 17), "36 00 00 01 01 01");
  EXPECT_EQ(log[2 * 67 + 2].substr(0, 14 * 3 + 2), "36 00 1D 09 1E 09 1F 09 20 09 21 09 22 09 00")
      << "the 68th chunk carries the last 6 points";
  EXPECT_EQ(log[2 * 70], "36 00" + Repeat("00", 62)) << "the last chunk is empty";
  EXPECT_EQ(log.back(), "35 00 23 08");
  dsoLANClose(0);
  EXPECT_EQ(ddsLANDownload(0, 29, points.data()), 0u);
}

struct QueryCase {
  const char* name;
  std::function<uint32_t()> call;
  Bytes request;
  Bytes reply;
  uint32_t result;
  Lines pauses;  // the pause lines of the log, in order
};

using Queries = LanTest;

TEST_F(Queries, DecodeTheReplyAndReadZeroWithoutOne) {
  Bytes fpga(64);
  fpga[62] = 0x34;
  fpga[63] = 0x12;
  const QueryCase cases[] = {
      {"state", [] { return dsoLANGetState(0); }, {0x06, 0x00}, {0x1D}, 5,
       {"pause 5", "pause 5"}},
      {"pack state", [] { return dsoLANGetPackState(0); }, {0x06, 0x00}, {0x1D}, 1,
       {"pause 5", "pause 5"}},
      {"memory flag", [] { return dsoLANGetSDRamInit(0); }, {0x06, 0x00}, {0x1D}, 1,
       {"pause 5", "pause 5"}},
      {"state of 0xE0", [] { return dsoLANGetState(0); }, {0x06, 0x00}, {0xE0}, 0,
       {"pause 5", "pause 5"}},
      {"counter", [] { return dsoLANGetHardFC(0); }, {0x0A, 0x00}, {0x10, 0, 0, 0}, 32, {}},
      {"counter wraps", [] { return dsoLANGetHardFC(0); }, {0x0A, 0x00}, {0, 0, 0, 0x80}, 0, {}},
      {"hardware version", [] { return dsoLANGetHardVersion(0); }, {0x09, 0x00},
       {0, 0, 0x02, 0x01}, 0x0102, {}},
      {"FPGA version", [] { return dsoLANGetFPGAVersion(0); }, {0x2B, 0x00}, fpga, 0x1234, {}},
      {"restart status", [] { return dsoLANGetRestartLANStatus(0); }, {0x24, 0x00}, {7, 3}, 3,
       {}},
  };
  for (const QueryCase& c : cases) {
    peer_.Clear();
    peer_.Reply(c.request, c.reply);
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(peer_.Log(), Concat({{"27", kvtest::Hex(c.request)}, c.pauses})) << c.name;
  }
  for (const QueryCase& c : cases) {
    EXPECT_EQ(c.call(), 0u) << c.name << " without a reply";
  }
}

TEST_F(Queries, LanEnableIsTheOneByteRequest) {
  uint16_t enable = 0xAAAA;
  peer_.Reply({0x23}, {0xFF});
  EXPECT_EQ(dsoLANGetLanEnable(0, &enable), 1u);
  EXPECT_EQ(enable, 255);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "23"}));
  enable = 0xAAAA;
  EXPECT_EQ(dsoLANGetLanEnable(0, &enable), 0u);
  EXPECT_EQ(enable, 0xAAAA) << "no reply leaves the cell alone";
  EXPECT_EQ(dsoLANGetLanEnable(0, nullptr), 0u);
}

TEST_F(Queries, NetworkSettingsComeBackAsTheyWereSet) {
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(dsoLANModeSetIPAddr(0, 0xC0A80164, 0x11223344, 0x55667788, 5000, mac), 1u);
  Bytes record = peer_.Datagrams()[1];
  record.erase(record.begin(), record.begin() + 2);
  peer_.Clear();
  peer_.Reply({0x23, 0x00}, record);
  uint32_t first = 0, second = 0, third = 0;
  uint16_t port = 0;
  uint8_t got[6] = {};
  EXPECT_EQ(dsoLANModeGetIPAddr(0, &first, &second, &third, &port, got), 1u);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "23 00"}));
  EXPECT_EQ(first, 0xC0A80164u);
  EXPECT_EQ(second, 0x11223344u);
  EXPECT_EQ(third, 0x55667788u);
  EXPECT_EQ(port, 5000);
  EXPECT_EQ(Bytes(got, got + 6), Bytes(mac, mac + 6));
  first = 9;
  EXPECT_EQ(dsoLANModeGetIPAddr(0, &first, &second, &third, &port, got), 0u);
  EXPECT_EQ(first, 9u) << "no reply changes no cell";
  EXPECT_EQ(dsoLANModeGetIPAddr(0, &first, &second, nullptr, &port, got), 0u);
}

using Calibration = LanTest;

TEST_F(Calibration, ReadHasNoPreludeAndFillsTheTableOnlyFromAReply) {
  Bytes reply(512);
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7);
  peer_.Reply({0x1C, 0x00}, reply);
  std::vector<uint16_t> table(256, 0xAAAA);
  EXPECT_EQ(dsoLANReadCalibrationData(0, table.data(), 256), 1u);
  EXPECT_EQ(peer_.Log(), (Lines{"1C 00", "pause 5"}));
  EXPECT_EQ(table[0], 0x0700);
  EXPECT_EQ(table[255], static_cast<uint16_t>(((511 * 7) & 0xFF) << 8 | ((510 * 7) & 0xFF)));

  std::fill(table.begin(), table.end(), 0xAAAA);
  peer_.Reply({0x1C, 0x00}, Bytes{0x34, 0x12, 0xFF});
  EXPECT_EQ(dsoLANReadCalibrationData(0, table.data(), 3), 1u);
  EXPECT_EQ(table[0], 0x1234);
  EXPECT_EQ(table[1], 0x00FF) << "bytes the reply did not carry read as 0";
  EXPECT_EQ(table[2], 0);
  EXPECT_EQ(table[3], 0xAAAA) << "nothing past the count";

  std::fill(table.begin(), table.end(), 0xAAAA);
  EXPECT_EQ(dsoLANReadCalibrationData(0, table.data(), 4), 0u);
  EXPECT_EQ(table[0], 0xAAAA) << "a time-out leaves the table alone";
}

TEST_F(Calibration, ReadOfMoreThanOneDatagramHoldsIsRefused) {
  std::vector<uint16_t> table(300, 0xAAAA);
  EXPECT_EQ(dsoLANReadCalibrationData(0, table.data(), 257), 0u);
  EXPECT_EQ(dsoLANReadCalibrationData(0, nullptr, 1), 0u);
  EXPECT_TRUE(peer_.Log().empty());
  EXPECT_EQ(table[0], 0xAAAA);
}

using ChannelTrigger = LanTest;

ChannelTriggerSettings AllOn() {
  ChannelTriggerSettings s{};
  for (int c = 0; c < 4; ++c) s.ChannelOn[c] = 1;
  return s;
}

TEST_F(ChannelTrigger, SwitchWordKeepsBitOneClearAndStepsOnlyWhatDiffers) {
  const std::string final_packet = "12 00 00 00 55 C0 27 00 01 00";
  peer_.Reply({0x15, 0x00}, {0x03, 0x00});
  EXPECT_EQ(dsoLANSetCHAndTrigger(0, AllOn()), 1u);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "15 00", "27", "12 00 F7 FF 55 C0 27 00 01 00", "pause 20",
                                "27", final_packet}));
  peer_.Clear();
  peer_.Reply({0x15, 0x00}, {0x01, 0x00});
  EXPECT_EQ(dsoLANSetCHAndTrigger(0, AllOn()), 1u);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "15 00", "27", final_packet}));
}

TEST_F(ChannelTrigger, NoHeldWordStepsAllSixteenBits) {
  EXPECT_EQ(dsoLANSetCHAndTrigger(0, AllOn()), 1u);
  Lines log = peer_.Log();
  ASSERT_EQ(log.size(), 2u + 16 * 3 + 2);
  EXPECT_EQ(log[3], "12 00 F7 FF 55 C0 27 00 01 00") << "first step clears switch bit 1";
  EXPECT_EQ(log[2 + 15 * 3 + 1], "12 00 FF FF 55 C0 27 00 01 00");
  EXPECT_EQ(log[2 + 15 * 3 + 2], "pause 20");
}

TEST_F(ChannelTrigger, ArrayFormSendsWhatTheRecordSends) {
  ChannelTriggerSettings record = AllOn();
  record.VoltDivIndex[1] = 4;
  record.SwitchFlag[2] = 1;
  record.ControlFlag[3] = 1;
  record.TriggerSource = 2;
  record.TriggerControlFlag = 1;
  peer_.Reply({0x15, 0x00}, {0x01, 0x00});
  EXPECT_EQ(dsoLANSetCHAndTrigger(0, record), 1u);
  Lines from_record = peer_.Log();
  peer_.Clear();
  const uint16_t on[4] = {1, 1, 1, 1}, volt[4] = {0, 4, 0, 0}, sw[4] = {0, 0, 1, 0},
                 ctl[4] = {0, 0, 0, 1};
  peer_.Reply({0x15, 0x00}, {0x01, 0x00});
  EXPECT_EQ(dsoLANSetCHAndTriggerVB(0, on, volt, sw, ctl, 2, 1, 0), 1u);
  EXPECT_EQ(peer_.Log(), from_record);
  EXPECT_EQ(dsoLANSetCHAndTriggerVB(0, nullptr, volt, sw, ctl, 2, 1, 0), 0u);
}

}  // namespace
