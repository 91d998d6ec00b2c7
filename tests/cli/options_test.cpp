// kvscope's option parsing: what is accepted and the errors users see.
#include <gtest/gtest.h>

#include "cli/options.h"

namespace {

using namespace kvscope;

const std::vector<OptionSpec> SPECS = {
    {"usb", "N", "device index"}, {"lan", "HOST:PORT", "address"}, {"roll", "SECONDS", "roll"},
    {"force", nullptr, "force"}};

TEST(Options, SplitsPositionalWordsValuesAndFlags) {
  Options o;
  std::string why;
  ASSERT_TRUE(o.Parse({"read", "--usb", "3", "image.bin", "--force", "--lan=--h:1", "--roll", "-1"}, SPECS, &why));
  EXPECT_EQ(o.positional(), (std::vector<std::string>{"read", "image.bin"}));
  EXPECT_TRUE(o.Has("force"));
  EXPECT_EQ(o.Text("lan"), "--h:1") << "a value after = is taken as it stands";
  EXPECT_EQ(o.Text("roll"), "-1") << "one dash is a value";
  uint64_t usb = 0;
  EXPECT_TRUE(o.Unsigned("usb", 0, 31, &usb, &why));
  EXPECT_EQ(usb, 3u);
}

TEST(Options, ReportsWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--speed", "1"}, "unknown option --speed"},
      {{"--usb"}, "--usb needs a value (N)"},
      {{"--force=1"}, "--force takes no value"},
      // A missing value never swallows the next option.
      {{"--lan", "--force"},
       "--lan needs a value (HOST:PORT), not the option --force; write --lan=--force for a value that starts with --"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string why;
    EXPECT_FALSE(o.Parse(c.args, SPECS, &why));
    EXPECT_EQ(why, c.message);
  }
}

TEST(Options, NumbersAreCheckedForRangeAndForm) {
  for (const char* bad : {"32", "-1", "x", "", "1.5"}) {
    Options o;
    std::string why;
    ASSERT_TRUE(o.Parse({"--usb", bad}, SPECS, &why));
    uint64_t v = 7;
    EXPECT_FALSE(o.Unsigned("usb", 0, 31, &v, &why)) << bad;
    EXPECT_EQ(v, 7u);
    EXPECT_NE(why.find("from 0 to 31"), std::string::npos);
  }
  Options o;
  std::string why;
  ASSERT_TRUE(o.Parse({"--roll", "2.5"}, SPECS, &why));
  double seconds = 0;
  EXPECT_TRUE(o.Real("roll", &seconds, &why));
  EXPECT_DOUBLE_EQ(seconds, 2.5);
}

TEST(ChannelList, BuildsTheMask) {
  uint16_t mask = 0;
  EXPECT_TRUE(ParseChannelList("1,3,4", &mask));
  EXPECT_EQ(mask, 0b1101);
  for (const char* bad : {"", "0", "5", "1,,2", "12", "1;2"}) {
    EXPECT_FALSE(ParseChannelList(bad, &mask)) << bad;
  }
}

}  // namespace
