// A server that takes requests and never answers (or answers half a
// payload): every export returns, each open of the link costing at most one
// time-out, and reports failure unless its result is fixed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/rogue_link.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_device.h"

namespace {

constexpr int TIMEOUT_MS = 25;
// Far more opens than any export makes: the bound catches a wait that no
// time-out ends, not a slow export.
constexpr int MAX_OPENS = 40;
constexpr uint32_t LENGTH = 1024;

struct Buffers {
  std::vector<uint16_t> ch[4] = {std::vector<uint16_t>(65536), std::vector<uint16_t>(65536),
                                 std::vector<uint16_t>(65536), std::vector<uint16_t>(65536)};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(524288);
  std::vector<uint16_t> words = std::vector<uint16_t>(4096);
  uint16_t flags[4] = {1, 1, 1, 1};
  uint32_t first = 0, second = 0, third = 0;
  uint16_t cell = 0, other = 0;
  ReadControl control{};
  Buffers() {
    control.ChannelMask = 0xF;
    control.TimeBaseIndex = 18;
    control.TriggerPosition = 50;
    control.ReadLength = LENGTH;
  }
};

struct Case {
  const char* name;
  std::function<uint32_t(Buffers&)> call;
  uint32_t fixed_result = 0;  // what the export returns anyway
};

const std::vector<Case>& Exports() {
  static const std::vector<Case> cases = {
      {"dsoSetUSBBus", [](Buffers&) { return dsoSetUSBBus(0); }, 1},
      {"dsoSetSPIBus", [](Buffers&) { return dsoSetSPIBus(0); }, 1},
      {"dsoKVSetCHPos", [](Buffers& b) { return dsoKVSetCHPos(0, b.words.data(), 5, 128, 0); }},
      {"dsoKVSetVTriggerLevel", [](Buffers&) { return dsoKVSetVTriggerLevel(0, 0, 128); }},
      {"dsoKVSetHTriggerLength", [](Buffers&) { return dsoKVSetHTriggerLength(0, LENGTH, 50, 30, 0); }},
      {"dsoKVSetBufferSize", [](Buffers&) { return dsoKVSetBufferSize(0, 1); }},
      {"dsoKVSetSampleRate", [](Buffers&) { return dsoKVSetSampleRate(0, 18, 0); }},
      {"dsoKVSetTriggerAndSyncOutput",
       [](Buffers&) { return dsoKVSetTriggerAndSyncOutput(0, 0, 0, 0, 0, 0, 0, 0, 0); }},
      {"dsoKVSetCHAndTrigger", [](Buffers&) { return dsoKVSetCHAndTrigger(0, ChannelTriggerSettings{}); }},
      {"dsoKVSetCHAndTriggerVB",
       [](Buffers& b) { return dsoKVSetCHAndTriggerVB(0, b.flags, b.flags, b.flags, b.flags, 0, 0, 0); }},
      {"dsoKVInitSDRam", [](Buffers&) { return dsoKVInitSDRam(0); }},
      {"dsoKVStartCollectData", [](Buffers&) { return dsoKVStartCollectData(0); }},
      {"dsoKVStartTrigger", [](Buffers&) { return dsoKVStartTrigger(0); }},
      {"dsoKVForceTrigger", [](Buffers&) { return dsoKVForceTrigger(0); }},
      {"dsoKVGetState", [](Buffers&) { return dsoKVGetState(0); }},
      {"dsoKVGetPackState", [](Buffers&) { return dsoKVGetPackState(0); }},
      {"dsoKVGetSDRamInit", [](Buffers&) { return dsoKVGetSDRamInit(0); }},
      {"dsoKVOpenRollMode", [](Buffers&) { return dsoKVOpenRollMode(0); }},
      {"dsoKVCloseRollMode", [](Buffers&) { return dsoKVCloseRollMode(0); }},
      {"dsoKVSetPeakDetect", [](Buffers&) { return dsoKVSetPeakDetect(0, 30, 0); }},
      {"dsoKVClosePeakDetect", [](Buffers&) { return dsoKVClosePeakDetect(0); }},
      {"dsoKVGetHardFC", [](Buffers&) { return dsoKVGetHardFC(0); }},
      {"dsoKVSetHardFC", [](Buffers&) { return dsoKVSetHardFC(0, 5); }},
      {"dsoKVResetCnter", [](Buffers&) { return dsoKVResetCnter(0); }},
      {"dsoKVStartRoll", [](Buffers&) { return dsoKVStartRoll(0); }},
      {"dsoKVGetData",
       [](Buffers& b) {
         return dsoKVGetData(0, b.ch[0].data(), b.ch[1].data(), b.ch[2].data(), b.ch[3].data(),
                             &b.control);
       }},
      {"dsoSDGetData",
       [](Buffers& b) {
         return dsoSDGetData(0, b.ch[0].data(), b.ch[1].data(), b.ch[2].data(), b.ch[3].data(),
                             &b.control, 0);
       }},
      {"dsoKVGetScanData",
       [](Buffers& b) {
         return dsoKVGetScanData(0, b.ch[0].data(), b.ch[1].data(), b.ch[2].data(),
                                 b.ch[3].data(), &b.control);
       }},
      {"dsoSDKVGetScanData",
       [](Buffers& b) {
         return dsoSDKVGetScanData(0, b.ch[0].data(), b.ch[1].data(), b.ch[2].data(),
                                   b.ch[3].data(), &b.control);
       }},
      {"dsoKVGetRollData",
       [](Buffers& b) {
         b.control.ReadProgress = 32;
         return dsoKVGetRollData(0, b.ch[0].data(), b.ch[1].data(), b.ch[2].data(),
                                 b.ch[3].data(), &b.control);
       }},
      {"dsoSDKVGetRollData",
       [](Buffers& b) {
         b.control.ReadProgress = 32;
         return dsoSDKVGetRollData(0, b.ch[0].data(), b.ch[1].data(), b.ch[2].data(),
                                   b.ch[3].data(), &b.control);
       }},
      {"dsoKVReadCalibrationData",
       [](Buffers& b) { return dsoKVReadCalibrationData(0, b.words.data(), 72); }},
      {"dsoKVWriteCalibrationData",
       [](Buffers& b) { return dsoKVWriteCalibrationData(0, b.words.data(), 72); }},
      {"dsoGetHardInfo", [](Buffers& b) { return dsoGetHardInfo(0, b.bytes.data()); }},
      {"dsoSetHardInfo", [](Buffers& b) { return dsoSetHardInfo(0, b.bytes.data()); }},
      {"dsoGetDeviceSN", [](Buffers& b) { return dsoGetDeviceSN(0, b.bytes.data()); }},
      {"dsoWriteFlash", [](Buffers& b) { return dsoWriteFlash(0, b.bytes.data()); }},
      {"dsoReadFlash", [](Buffers& b) { return dsoReadFlash(0, b.bytes.data()); }},
      {"dsoGetFPGAVersion", [](Buffers&) { return dsoGetFPGAVersion(0); }},
      {"dsoGetHardVersion", [](Buffers&) { return dsoGetHardVersion(0); }},
      {"dsoGetUSBModulVersion", [](Buffers&) { return dsoGetUSBModulVersion(0); }},
      {"dsoSetLANEnable", [](Buffers&) { return dsoSetLANEnable(0, 1); }},
      {"dsoGetLANEnable", [](Buffers& b) { return dsoGetLANEnable(0, &b.cell); }},
      {"dsoUSBModeSetIPAddr",
       [](Buffers& b) { return dsoUSBModeSetIPAddr(0, 1, 2, 3, 4, b.bytes.data()); }},
      {"dsoUSBModeGetIPAddr",
       [](Buffers& b) {
         return dsoUSBModeGetIPAddr(0, &b.first, &b.second, &b.third, &b.cell, b.bytes.data());
       }},
      {"dsoOpenLan", [](Buffers&) { return dsoOpenLan(0, 2); }},
      {"dsoOpenWIFIPower", [](Buffers&) { return dsoOpenWIFIPower(0); }},
      {"dsoResetWIFI", [](Buffers&) { return dsoResetWIFI(0); }},
      {"ddsSetOnOff", [](Buffers&) { return ddsSetOnOff(0, 1); }},
      {"ddsSetFrequency", [](Buffers& b) { return ddsSetFrequency(0, 1000.0, &b.cell, &b.other); }},
      {"ddsDownload", [](Buffers& b) { return ddsDownload(0, 16, b.words.data()); }},
      {"ddsSetSyncOut", [](Buffers&) { return ddsSetSyncOut(0, 1); }},
      {"ddsSetCmd", [](Buffers&) { return ddsSetCmd(0, 1); }},
  };
  return cases;
}

TEST(StalledLink, EveryExportReturnsWithinItsTimeOutsAndFails) {
  for (auto mode : {kvtest::RogueLink::STALL, kvtest::RogueLink::HALF_PAYLOAD}) {
    kvtest::TestDevice device;  // the private directory
    kvtest::RogueLink rogue(device.directory(), 0, mode);
    kvtest::ScopedEnv timeout("KV_LINK_TIMEOUT_MS", std::to_string(TIMEOUT_MS).c_str());
    Buffers buffers;
    for (const Case& c : Exports()) {
      auto start = std::chrono::steady_clock::now();
      uint32_t result = c.call(buffers);
      auto elapsed = std::chrono::steady_clock::now() - start;
      EXPECT_LT(elapsed, std::chrono::milliseconds(MAX_OPENS * TIMEOUT_MS))
          << c.name << ", mode " << mode;
      EXPECT_EQ(result, c.fixed_result) << c.name << ", mode " << mode;
    }
  }
}

// Each export meets the silent link once: after the first time-out the rest
// of the call fails without connecting again, and the next call tries anew.
TEST(StalledLink, EveryExportConnectsOnceAndFailsAtTheFirstTimeOut) {
  for (auto mode : {kvtest::RogueLink::STALL, kvtest::RogueLink::HALF_PAYLOAD}) {
    kvtest::TestDevice device;
    kvtest::RogueLink rogue(device.directory(), 0, mode);
    kvtest::ScopedEnv timeout("KV_LINK_TIMEOUT_MS", std::to_string(TIMEOUT_MS).c_str());
    Buffers buffers;
    for (const Case& c : Exports()) {
      int before = rogue.Connections();
      c.call(buffers);
      EXPECT_EQ(rogue.Connections() - before, 1) << c.name << ", mode " << mode;
    }
  }
}

}  // namespace
