// Settings as given on the command line, into the settings sent to the
// instrument: volts and seconds as they stand, steps and codes through the
// profile's tables and scale.
#include <gtest/gtest.h>

#include "cli/settings.h"

namespace {

using namespace kvscope;

kv_settings Resolve(const std::vector<std::string>& args) {
  std::vector<OptionSpec> specs(SETTING_OPTIONS, SETTING_OPTIONS + SETTING_OPTION_COUNT);
  Options options;
  std::string why;
  SettingRequest request;
  kv_settings settings{};
  EXPECT_TRUE(options.Parse(args, specs, &why) && ParseSettings(options, &request, &why) &&
              ResolveSettings(request, kv::DefaultProfile(), &settings, &why))
      << why;
  return settings;
}

TEST(Settings, UnitsPassAsGivenAndDefaultsFillTheRest) {
  kv_settings s = Resolve({"--channels", "1,3", "--vdiv", "3:2", "--offset", "-0.25",
                           "--tdiv", "500us", "--level", "200mV", "--falling", "--trigger", "3",
                           "--position", "12.5", "--record", "4096"});
  EXPECT_EQ(s.size, sizeof s);
  EXPECT_EQ(s.channel[0].enabled, 1);
  EXPECT_EQ(s.channel[1].enabled, 0);
  EXPECT_DOUBLE_EQ(s.channel[0].volts_per_div, DEFAULT_VOLTS_PER_DIV);
  EXPECT_DOUBLE_EQ(s.channel[2].volts_per_div, 2);
  EXPECT_DOUBLE_EQ(s.channel[3].offset_v, -0.25);
  EXPECT_DOUBLE_EQ(s.sample_rate_hz, 0) << "the time base as time per division";
  EXPECT_DOUBLE_EQ(s.seconds_per_div, 500e-6);
  EXPECT_DOUBLE_EQ(s.trigger_level_v, 0.2);
  EXPECT_EQ(s.trigger_edge, KV_EDGE_FALLING);
  EXPECT_EQ(s.trigger_source, 2);
  EXPECT_DOUBLE_EQ(s.trigger_position, 12.5);
  EXPECT_EQ(s.record_length, 4096u);
  EXPECT_DOUBLE_EQ(Resolve({}).sample_rate_hz, DEFAULT_SAMPLE_RATE);
}

// The built-in profile: step 5 is 0.5 V/div, step 18 2 MSa/s; 25 codes a
// division with 0 V at code 128.
TEST(Settings, StepsAndCodesBecomeVoltsAndRates) {
  struct Case {
    std::vector<std::string> args;
    double kv_settings::*field;
    double value;
  } cases[] = {
      {{"--timebase", "18"}, &kv_settings::sample_rate_hz, 2e6},
      {{"--timebase", "0"}, &kv_settings::sample_rate_hz, 500e6},
      {{"--level-code", "153"}, &kv_settings::trigger_level_v, 0.5},
      {{"--level-code", "103", "--vdiv", "2"}, &kv_settings::trigger_level_v, -2},
      // Level codes count on the screen, which the offset moves under them.
      {{"--level-code", "128", "--offset", "1"}, &kv_settings::trigger_level_v, -1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Resolve(c.args).*c.field, c.value) << c.args[0] << " " << c.args[1];
  }
  kv_settings s = Resolve({"--vdiv-step", "1:5,2:8", "--offset-code", "2:153"});
  EXPECT_DOUBLE_EQ(s.channel[0].volts_per_div, 0.5);
  EXPECT_DOUBLE_EQ(s.channel[1].volts_per_div, 5);
  EXPECT_DOUBLE_EQ(s.channel[2].volts_per_div, DEFAULT_VOLTS_PER_DIV);
  EXPECT_DOUBLE_EQ(s.channel[1].offset_v, 5) << "code 153 is one division above the centre";
  EXPECT_DOUBLE_EQ(s.channel[0].offset_v, 0);
}

TEST(Settings, OneFormPerSettingAndValuesInRange) {
  std::vector<OptionSpec> specs(SETTING_OPTIONS, SETTING_OPTIONS + SETTING_OPTION_COUNT);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--tdiv", "1ms", "--timebase", "3"}, "give one of --rate, --tdiv, --timebase, not more"},
      {{"--offset", "1", "--offset-code", "3"}, "give one of --offset, --offset-code, not more"},
      {{"--rate", "-2M"}, "--rate must be above 0"},
      {{"--vdiv", "2:-1"}, "--vdiv must be above 0"},
      {{"--timebase", "38"}, "--timebase must be a whole number from 0 to 37"},
      {{"--level-code", "256"}, "--level-code must be a whole number from 0 to 255"},
      {{"--force-after", "4000"}, "--force-after must lie between 0 and 3600 seconds"},
      {{"--channels", "5"}, "--channels wants a list of channel numbers 1-4"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string why;
    SettingRequest request;
    ASSERT_TRUE(options.Parse(c.args, specs, &why)) << why;
    EXPECT_FALSE(ParseSettings(options, &request, &why)) << c.args[0];
    EXPECT_EQ(why.rfind(c.message, 0), 0u) << why;
  }
}

}  // namespace
