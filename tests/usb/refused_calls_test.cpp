// Calls of the persistent-data, network and DDS exports that must send
// nothing and leave every caller buffer as it was: no device at the index,
// or an argument the export refuses.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"

namespace {

constexpr size_t CALLER_BUFFER = 524288;

struct Call {
  const char* name;
  std::function<uint32_t(uint32_t device, uint8_t* buffer)> run;
};

uint16_t* Cells(uint8_t* buffer) { return reinterpret_cast<uint16_t*>(buffer); }
uint32_t* Words(uint8_t* buffer) { return reinterpret_cast<uint32_t*>(buffer); }

// Every export of these groups that takes a buffer, reading and writing the
// caller's bytes; each returns 0 when it cannot reach an instrument.
const std::vector<Call>& AllCalls() {
  static const std::vector<Call> calls = {
      {"read calibration",
       [](uint32_t d, uint8_t* b) { return uint32_t{dsoKVReadCalibrationData(d, Cells(b), 16)}; }},
      {"write calibration",
       [](uint32_t d, uint8_t* b) { return uint32_t{dsoKVWriteCalibrationData(d, Cells(b), 16)}; }},
      {"get hard info", [](uint32_t d, uint8_t* b) { return dsoGetHardInfo(d, b); }},
      {"set hard info", [](uint32_t d, uint8_t* b) { return dsoSetHardInfo(d, b); }},
      {"serial number", [](uint32_t d, uint8_t* b) { return dsoGetDeviceSN(d, b); }},
      {"write flash", [](uint32_t d, uint8_t* b) { return dsoWriteFlash(d, b); }},
      {"read flash", [](uint32_t d, uint8_t* b) { return dsoReadFlash(d, b); }},
      {"fpga version", [](uint32_t d, uint8_t*) { return uint32_t{dsoGetFPGAVersion(d)}; }},
      {"hard version", [](uint32_t d, uint8_t*) { return uint32_t{dsoGetHardVersion(d)}; }},
      {"module version", [](uint32_t d, uint8_t*) { return uint32_t{dsoGetUSBModulVersion(d)}; }},
      {"set lan enable", [](uint32_t d, uint8_t*) { return uint32_t{dsoSetLANEnable(d, 1)}; }},
      {"get lan enable",
       [](uint32_t d, uint8_t* b) { return uint32_t{dsoGetLANEnable(d, Cells(b))}; }},
      {"set ip",
       [](uint32_t d, uint8_t* b) { return uint32_t{dsoUSBModeSetIPAddr(d, 1, 2, 3, 4, b)}; }},
      {"get ip",
       [](uint32_t d, uint8_t* b) {
         return uint32_t{dsoUSBModeGetIPAddr(d, Words(b), Words(b + 4), Words(b + 8),
                                             Cells(b + 12), b + 14)};
       }},
      {"open lan", [](uint32_t d, uint8_t*) { return uint32_t{dsoOpenLan(d, 2)}; }},
      {"wifi power", [](uint32_t d, uint8_t*) { return uint32_t{dsoOpenWIFIPower(d)}; }},
      {"reset wifi", [](uint32_t d, uint8_t*) { return uint32_t{dsoResetWIFI(d)}; }},
      {"dds on", [](uint32_t d, uint8_t*) { return ddsSetOnOff(d, 1); }},
      {"dds download", [](uint32_t d, uint8_t* b) { return ddsDownload(d, 2083, Cells(b)); }},
      {"dds sync out", [](uint32_t d, uint8_t*) { return ddsSetSyncOut(d, 1); }},
      {"dds control", [](uint32_t d, uint8_t*) { return ddsSetCmd(d, 1); }},
  };
  return calls;
}

TEST(RefusedCalls, NoDeviceSendsNothingAndLeavesTheCallersBytes) {
  kvtest::TestDevice device;
  device.Attach(0);
  std::vector<uint8_t> buffer(CALLER_BUFFER, 0x5A);
  for (const Call& call : AllCalls()) {
    EXPECT_EQ(call.run(1, buffer.data()), 0u) << call.name;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), static_cast<long>(CALLER_BUFFER))
        << call.name;
  }
  EXPECT_TRUE(device.Events().empty());
}

TEST(RefusedCalls, NullBuffersAreRefusedBeforeAnythingIsSent) {
  kvtest::TestDevice device;
  device.Attach(0);
  uint16_t cell = 0;
  uint32_t word = 0;
  struct Case {
    const char* name;
    std::function<uint32_t()> run;
  } cases[] = {
      {"read calibration", [] { return uint32_t{dsoKVReadCalibrationData(0, nullptr, 1)}; }},
      {"write calibration", [] { return uint32_t{dsoKVWriteCalibrationData(0, nullptr, 1)}; }},
      {"get hard info", [] { return dsoGetHardInfo(0, nullptr); }},
      {"set hard info", [] { return dsoSetHardInfo(0, nullptr); }},
      {"serial number", [] { return dsoGetDeviceSN(0, nullptr); }},
      {"write flash", [] { return dsoWriteFlash(0, nullptr); }},
      {"read flash", [] { return dsoReadFlash(0, nullptr); }},
      {"get lan enable", [] { return uint32_t{dsoGetLANEnable(0, nullptr)}; }},
      {"set ip", [] { return uint32_t{dsoUSBModeSetIPAddr(0, 1, 2, 3, 4, nullptr)}; }},
      {"get ip without mac",
       [&] { return uint32_t{dsoUSBModeGetIPAddr(0, &word, &word, &word, &cell, nullptr)}; }},
      {"get ip without port",
       [&] {
         uint8_t mac[6];
         return uint32_t{dsoUSBModeGetIPAddr(0, &word, &word, &word, nullptr, mac)};
       }},
      {"frequency without length", [&] { return ddsSetFrequency(0, 1000, nullptr, &cell); }},
      {"frequency without periods", [&] { return ddsSetFrequency(0, 1000, &cell, nullptr); }},
      {"download", [] { return ddsDownload(0, 1, nullptr); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), 0u) << c.name;
  EXPECT_EQ(cell, 0);
  EXPECT_EQ(word, 0u);
  EXPECT_TRUE(device.Events().empty());
}

}  // namespace
