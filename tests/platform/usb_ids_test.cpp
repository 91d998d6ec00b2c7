// Reading the configured instrument IDs.
#include <gtest/gtest.h>

#include "platform/usb_ids.h"
#include "tests/support/scoped_env.h"

namespace kvplat::usb {
namespace {

TEST(UsbIds, ListsParseWithCommentsAndBlanks) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<UsbId> ids;
    std::vector<std::string> rejected;
  } cases[] = {
      {"1d50:6a01", ",\n", {{0x1d50, 0x6a01}}, {}},
      {" 1D50:6A01 , 04b4:8613,", ",\n", {{0x1d50, 0x6a01}, {0x04b4, 0x8613}}, {}},
      {"# scopes\n1d50:6a01  # bench\n\n  \n4b4:1\n", "\n", {{0x1d50, 0x6a01}, {0x04b4, 0x0001}}, {}},
      {"1d50-6a01\n12345:1\n:1\n1:\nzz:01\n1:2:3", "\n", {}, {"1d50-6a01", "12345:1", ":1", "1:", "zz:01", "1:2:3"}},
      {"", ",\n", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<UsbId> ids;
    std::vector<std::string> rejected;
    ParseUsbIdList(c.text, c.separators, &ids, &rejected);
    EXPECT_EQ(ids, c.ids) << c.text;
    EXPECT_EQ(rejected, c.rejected) << c.text;
  }
}

TEST(UsbIds, IdsFilesFollowXdgConfigHomeThenEtc) {
  {
    kvtest::ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(UsbIdFiles(), (std::vector<std::string>{"/cfg/kvscope/usb-ids", "/etc/kvscope/usb-ids"}));
  }
  kvtest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  kvtest::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(UsbIdFiles(),
            (std::vector<std::string>{"/home/u/.config/kvscope/usb-ids", "/etc/kvscope/usb-ids"}));
}

TEST(UsbIds, VariableIdsComeFirstAndFormatBack) {
  kvtest::ScopedEnv listed("KV_USB_IDS", "1d50:6a01,dead:beef");
  kvtest::ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent-kvscope-config");
  std::vector<UsbId> ids = ConfiguredUsbIds();
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(FormatUsbId(ids[0]), "1d50:6a01");
  EXPECT_EQ(FormatUsbId(ids[1]), "dead:beef");
}

}  // namespace
}  // namespace kvplat::usb
