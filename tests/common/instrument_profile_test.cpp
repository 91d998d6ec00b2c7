// The instrument profile: its conversions at known steps, its text form
// (the checked-in file is the built-in table) and the parser's refusals.
#include "common/instrument_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const kv::InstrumentProfile& P() { return kv::DefaultProfile(); }

TEST(InstrumentProfile, SampleRatesFollowTheCounterOfEachStep) {
  struct Case {
    uint16_t step;
    uint32_t high_rate;
    double hz;
  } cases[] = {
      {0, 0, 500e6},   // counter -1: the clock halved
      {12, 0, 200e6},  // -4
      {18, 0, 2e6},    // -499
      {24, 0, 20e3},   // -49999
      {24, 1, 80e3},   // the high-rate column, -12499
      {40, 0xFFFFFFFF, 500e6},  // past the table the caller's counter (-1)
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(kv::SampleRateHz(P(), c.step, c.high_rate), c.hz) << "step " << c.step;
  }
}

TEST(InstrumentProfile, CodesBecomeVoltsAroundThePosition) {
  EXPECT_DOUBLE_EQ(kv::CodeToVolts(P(), 153, 5, 128), 0.5);   // one division at 0.5 V/div
  EXPECT_DOUBLE_EQ(kv::CodeToVolts(P(), 103, 0, 128), -0.01);
  EXPECT_DOUBLE_EQ(kv::CodeToVolts(P(), 100, 8, 100), 0.0);
  EXPECT_DOUBLE_EQ(kv::VoltsPerDivision(P(), 200), 5.0);      // past the table: the largest
}

TEST(InstrumentProfile, CheckedInTextIsTheBuiltInTable) {
  std::ifstream file(KV_PROFILE_FILE);
  ASSERT_TRUE(file) << KV_PROFILE_FILE;
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), kv::FormatProfile(P()));
  kv::InstrumentProfile parsed;
  parsed.codes_per_division = 1;
  std::string why;
  ASSERT_TRUE(kv::ParseProfile(text.str(), &parsed, &why)) << why;
  EXPECT_EQ(kv::FormatProfile(parsed), text.str());
}

TEST(InstrumentProfile, OverridesOnlyTheKeysGiven) {
  kv::InstrumentProfile profile;
  std::string why;
  ASSERT_TRUE(kv::ParseProfile("codes_per_division = 32  # a finer screen\n\n", &profile, &why)) << why;
  EXPECT_EQ(profile.codes_per_division, 32);
  EXPECT_EQ(profile.converter_clock_hz, 1e9);
}

TEST(InstrumentProfile, RefusesBadTextNamingTheLineAndKeepsTheProfile) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"colour = red\n", "line 2: unknown key 'colour'"},
      {"# fine\ncodes_per_division = lots\n", "line 3: bad number 'lots'"},
      {"midscale_code = 300\n", "line 2: midscale_code out of range"},
      {"volts_per_division = 1 2 3\n", "line 2: volts_per_division needs 9 values, got 3"},
      {"volts_per_division = 1 2 3 4 5 6 7 8 -9\n", "bad volts per division '-9'"},
      {"converter_clock_hz\n", "line 2: expected key = value"},
      {"converter_clock_hz = nan\n", "bad number 'nan'"},
  };
  for (const Case& c : cases) {
    kv::InstrumentProfile profile;
    std::string why;
    // A good first line that a refusal must not apply.
    EXPECT_FALSE(kv::ParseProfile(std::string("divisions = 12\n") + c.text, &profile, &why)) << c.text;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(profile.divisions, 10) << "a refused text changed the profile";
  }
}

}  // namespace
