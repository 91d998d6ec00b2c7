// A DeviceIndex outside the table: every export returns 0 at once and
// touches nothing: no datagram, no pause, no caller cell or array.
#include <functional>

#include "tests/lan/lan_fixture.h"

namespace {

constexpr uint16_t UNTOUCHED = 0xBEEF;

struct Call {
  const char* name;
  std::function<uint32_t(uint32_t index)> run;
};

TEST(DeviceIndexOutsideTheTable, EveryExportReturnsZeroAndTouchesNothing) {
  kvtest::UdpPeer peer;  // records any pause taken while it exists
  int startups = kvplat::observe::StartupCount();
  uint16_t cells[64];
  std::fill(std::begin(cells), std::end(cells), UNTOUCHED);
  uint32_t addresses[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
  uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  std::vector<uint16_t> samples(10240, UNTOUCHED);
  uint16_t* s = samples.data();
  ReadControl control{};
  control.ReadLength = 1000;
  control.ReadProgress = 7;
  const uint16_t octets[4] = {127, 0, 0, 1};
  const uint16_t on[4] = {1, 1, 1, 1};
  ChannelTriggerSettings settings{};
  const Call calls[] = {
      {"dsoLANInit", [](uint32_t i) { return dsoLANInit(i, "127.0.0.1", 5000); }},
      {"dsoLANInitSocket", [&](uint32_t i) { return dsoLANInitSocket(i, octets, 5000); }},
      {"dsoLANClose", [](uint32_t i) { return dsoLANClose(i); }},
      {"dsoLANOpenConnet", [](uint32_t i) { return dsoLANOpenConnet(i, 2); }},
      {"dsoLANSetCHPos", [&](uint32_t i) { return dsoLANSetCHPos(i, cells, 0, 0, 0); }},
      {"dsoLANSetVTriggerLevel", [](uint32_t i) { return dsoLANSetVTriggerLevel(i, 0, 9); }},
      {"dsoLANSetHTriggerLength",
       [](uint32_t i) { return dsoLANSetHTriggerLength(i, 1000, 50, 10, 0); }},
      {"dsoLANSetTriggerAndSyncOutput",
       [](uint32_t i) { return dsoLANSetTriggerAndSyncOutput(i, 1, 1, 1, 1, 1, 1, 1, 1); }},
      {"dsoLANSetSampleRate", [](uint32_t i) { return dsoLANSetSampleRate(i, 5, 0); }},
      {"dsoLANSetBufferSize", [](uint32_t i) { return dsoLANSetBufferSize(i, 1); }},
      {"dsoLANSetCHAndTrigger", [&](uint32_t i) { return dsoLANSetCHAndTrigger(i, settings); }},
      {"dsoLANSetCHAndTriggerVB",
       [&](uint32_t i) { return dsoLANSetCHAndTriggerVB(i, on, on, on, on, 0, 0, 0); }},
      {"dsoLANStartCollectData", [](uint32_t i) { return dsoLANStartCollectData(i); }},
      {"dsoLANStartTrigger", [](uint32_t i) { return dsoLANStartTrigger(i); }},
      {"dsoLANForceTrigger", [](uint32_t i) { return dsoLANForceTrigger(i); }},
      {"dsoLANGetState", [](uint32_t i) { return dsoLANGetState(i); }},
      {"dsoLANGetPackState", [](uint32_t i) { return dsoLANGetPackState(i); }},
      {"dsoLANGetSDRamInit", [](uint32_t i) { return dsoLANGetSDRamInit(i); }},
      {"dsoLANInitSDRam", [](uint32_t i) { return dsoLANInitSDRam(i); }},
      {"dsoLANOpenRollMode", [](uint32_t i) { return dsoLANOpenRollMode(i); }},
      {"dsoLANCloseRollMode", [](uint32_t i) { return dsoLANCloseRollMode(i); }},
      {"dsoLANSetPeakDetect", [](uint32_t i) { return dsoLANSetPeakDetect(i, 5, 0); }},
      {"dsoLANClosePeakDetect", [](uint32_t i) { return dsoLANClosePeakDetect(i); }},
      {"dsoLANGetHardFC", [](uint32_t i) { return dsoLANGetHardFC(i); }},
      {"dsoLANSetHardFC", [](uint32_t i) { return dsoLANSetHardFC(i, 1); }},
      {"dsoLANResetCnter", [](uint32_t i) { return dsoLANResetCnter(i); }},
      {"dsoLANGetHardVersion", [](uint32_t i) { return dsoLANGetHardVersion(i); }},
      {"dsoLANReadCalibrationData",
       [&](uint32_t i) { return dsoLANReadCalibrationData(i, cells, 4); }},
      {"dsoLANWriteCalibrationData",
       [&](uint32_t i) { return dsoLANWriteCalibrationData(i, cells, 4); }},
      {"dsoLANGetData", [&](uint32_t i) { return dsoLANGetData(i, s, s, s, s, &control); }},
      {"dsoSDLANGetData",
       [&](uint32_t i) { return dsoSDLANGetData(i, s, s, s, s, &control, 0); }},
      {"dsoLANGetScanData",
       [&](uint32_t i) { return dsoLANGetScanData(i, s, s, s, s, &control); }},
      {"dsoSDLANGetScanData",
       [&](uint32_t i) { return dsoSDLANGetScanData(i, s, s, s, s, &control); }},
      {"dsoLANGetRollData",
       [&](uint32_t i) { return dsoLANGetRollData(i, s, s, s, s, &control); }},
      {"dsoSDLANGetRollData",
       [&](uint32_t i) { return dsoSDLANGetRollData(i, s, s, s, s, &control); }},
      {"dsoLANStartRoll", [](uint32_t i) { return dsoLANStartRoll(i); }},
      {"dsoLANModeSetIPAddr",
       [&](uint32_t i) { return dsoLANModeSetIPAddr(i, 1, 2, 3, 4, mac); }},
      {"dsoLANModeGetIPAddr",
       [&](uint32_t i) {
         return dsoLANModeGetIPAddr(i, &addresses[0], &addresses[1], &addresses[2], &cells[0],
                                    mac);
       }},
      {"dsoLANGetLanEnable", [&](uint32_t i) { return dsoLANGetLanEnable(i, &cells[1]); }},
      {"dsoLANResetWIFI", [](uint32_t i) { return dsoLANResetWIFI(i); }},
      {"dsoLANGetRestartLANStatus", [](uint32_t i) { return dsoLANGetRestartLANStatus(i); }},
      {"dsoLANGetFPGAVersion", [](uint32_t i) { return dsoLANGetFPGAVersion(i); }},
      {"ddsLANSetOnOff", [](uint32_t i) { return ddsLANSetOnOff(i, 1); }},
      {"ddsLANSetFrequency",
       [&](uint32_t i) { return ddsLANSetFrequency(i, 1000, &cells[2], &cells[3]); }},
      {"ddsLANDownload", [&](uint32_t i) { return ddsLANDownload(i, 40, cells); }},
      {"ddsLANSetSyncOut", [](uint32_t i) { return ddsLANSetSyncOut(i, 1); }},
      {"ddsLANSetCmd", [](uint32_t i) { return ddsLANSetCmd(i, 1); }},
  };
  for (uint32_t index : {32u, 0xFFFFu, 0x7FFF0020u}) {
    for (const Call& call : calls) {
      EXPECT_EQ(call.run(index), 0u) << call.name << " " << index;
    }
  }
  EXPECT_TRUE(peer.Log().empty()) << "no datagram and no pause";
  EXPECT_EQ(peer.PollSteps(), 0);
  EXPECT_EQ(kvplat::observe::StartupCount(), startups);
  EXPECT_EQ(std::count(std::begin(cells), std::end(cells), UNTOUCHED), 64);
  EXPECT_EQ(addresses[0], UNTOUCHED);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), UNTOUCHED), 10240);
  EXPECT_EQ(control.ReadProgress, 7u);
}

}  // namespace
