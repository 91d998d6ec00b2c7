// Network and DDS exports that are one bulk command each.
#include <gtest/gtest.h>

#include <functional>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

TEST(SingleCommandExports, SendTheirPacketByTheCommandPatternAndReportTheWrite) {
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
    const char* write;
  } cases[] = {
      {"open lan mode 2", [] { return dsoOpenLan(0, 2); }, "21 00"},
      {"open lan mode 0", [] { return dsoOpenLan(0, 0); }, "28 00"},
      {"open lan mode 1", [] { return dsoOpenLan(0, 1); }, "28 00"},
      {"open lan mode 3", [] { return dsoOpenLan(0, 3); }, "28 00"},
      {"wifi power", [] { return dsoOpenWIFIPower(0); }, "29 00"},
      {"reset wifi", [] { return dsoResetWIFI(0); }, "2A 00"},
      {"dds on", [] { return ddsSetOnOff(0, 1); }, "30 00"},
      {"dds off", [] { return ddsSetOnOff(0, 0); }, "31 00"},
      {"dds sync out set", [] { return ddsSetSyncOut(0, 0x100); }, "39 00"},
      {"dds sync out clear", [] { return ddsSetSyncOut(0, 0); }, "3A 00"},
      {"dds control 3", [] { return ddsSetCmd(0, 3); }, "33 00 04 00"},
      {"dds control 2", [] { return ddsSetCmd(0, 2); }, "33 00 00 00"},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    EXPECT_EQ(c.call(), 1u) << c.name;
    EXPECT_EQ(device.Log(), kvtest::CommandLog(c.write)) << c.name;
    device.FailTransfer(3);  // B3, B2, then the command's write
    EXPECT_EQ(c.call(), 0u) << c.name << ": rejected write";
  }
}

}  // namespace
