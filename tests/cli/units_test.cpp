// Quantities as users type them: prefixes, units, per-channel lists, and
// quantities printed back with their prefix.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/units.h"

namespace {

using namespace kvscope;

TEST(Quantity, PrefixesAndUnitsScaleTheNumber) {
  struct Case {
    const char* text;
    Quantity quantity;
    double value;
  } cases[] = {
      {"0.5", Quantity::VOLTS_PER_DIV, 0.5},     {"200mV", Quantity::VOLTS_PER_DIV, 0.2},
      {"2V/div", Quantity::VOLTS_PER_DIV, 2},    {"500mv", Quantity::VOLTS_PER_DIV, 0.5},
      {"-1.5", Quantity::VOLTS, -1.5},           {"0.2V", Quantity::VOLTS, 0.2},
      {"-300m", Quantity::VOLTS, -0.3},          {"1e-3V", Quantity::VOLTS, 1e-3},
      {"500us", Quantity::SECONDS_PER_DIV, 5e-4}, {"500\xC2\xB5s", Quantity::SECONDS_PER_DIV, 5e-4},
      {"1ms/div", Quantity::SECONDS_PER_DIV, 1e-3}, {"20n", Quantity::SECONDS_PER_DIV, 2e-8},
      {"2", Quantity::SECONDS, 2},               {"250ms", Quantity::SECONDS, 0.25},
      {"2M", Quantity::RATE, 2e6},               {"2MSa/s", Quantity::RATE, 2e6},
      {"100kS/s", Quantity::RATE, 1e5},          {"2MHz", Quantity::RATE, 2e6},
      {"1G", Quantity::RATE, 1e9},               {"2.5k", Quantity::HERTZ, 2500},
      {"2.5K", Quantity::HERTZ, 2500},           {"1MHz", Quantity::HERTZ, 1e6},
      {"+4", Quantity::HERTZ, 4},                {"15p", Quantity::SECONDS, 15e-12},
  };
  for (const Case& c : cases) {
    double value = 0;
    std::string why;
    ASSERT_TRUE(ParseQuantity(c.text, c.quantity, "--x", &value, &why)) << c.text << ": " << why;
    EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-12) << c.text;
  }
}

TEST(Quantity, RefusesOtherUnitsAndNonNumbers) {
  struct Case {
    const char* text;
    Quantity quantity;
    const char* message;
  } cases[] = {
      {"2V", Quantity::SECONDS_PER_DIV, "--x wants seconds per division such as 500us or 1ms, not '2V'"},
      {"1ms", Quantity::VOLTS, "--x wants volts"},
      {"2Ms", Quantity::RATE, "--x wants samples per second"},
      {"", Quantity::VOLTS, "not ''"},
      {"V", Quantity::VOLTS, "not 'V'"},
      {"0x10", Quantity::VOLTS, "not '0x10'"},
      {"inf", Quantity::VOLTS, "not 'inf'"},
      {"nan", Quantity::HERTZ, "not 'nan'"},
      {"1 V", Quantity::VOLTS, "not '1 V'"},
      {"2e", Quantity::VOLTS, "not '2e'"},
      {"1.2.3", Quantity::VOLTS, "not '1.2.3'"},
      {"5x", Quantity::SECONDS, "not '5x'"},
      {"1e400", Quantity::VOLTS, "--x is out of range"},
  };
  for (const Case& c : cases) {
    double value = 7;
    std::string why;
    EXPECT_FALSE(ParseQuantity(c.text, c.quantity, "--x", &value, &why)) << c.text;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.text << ": " << why;
    EXPECT_EQ(value, 7) << "untouched on failure: " << c.text;
  }
}

TEST(PerChannel, OneValueForAllOrSomeChannelsByNumber) {
  PerChannel all, some;
  std::string why;
  ASSERT_TRUE(ParsePerChannel("0.5", Quantity::VOLTS_PER_DIV, "--vdiv", &all, &why)) << why;
  for (const auto& v : all) EXPECT_EQ(v, 0.5);
  ASSERT_TRUE(ParsePerChannel("1:0.5,4:2V", Quantity::VOLTS_PER_DIV, "--vdiv", &some, &why)) << why;
  EXPECT_EQ(some[0], 0.5);
  EXPECT_FALSE(some[1].has_value());
  EXPECT_FALSE(some[2].has_value());
  EXPECT_EQ(some[3], 2.0);
}

TEST(PerChannel, BadItemsAreNamed) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"5:1", "--vdiv wants CHANNEL:VALUE items with channels 1-4, e.g. 1:0.5,2:2, not '5:1'"},
      {"0:1", "not '0:1'"},
      {"1:0.5,1:2", "--vdiv names channel 1 twice"},
      {"1:0.5,,2:1", "not ''"},
      {"1:0.5,2", "not '2'"},
      {"12:1", "not '12:1'"},
      {"1:", "--vdiv wants volts per division"},
      {"1:2s", "not '2s'"},
  };
  for (const Case& c : cases) {
    PerChannel values;
    values[0] = 9.0;
    std::string why;
    EXPECT_FALSE(ParsePerChannel(c.text, Quantity::VOLTS_PER_DIV, "--vdiv", &values, &why)) << c.text;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.text << ": " << why;
    EXPECT_EQ(values[0], 9.0) << "untouched on failure: " << c.text;
  }
}

TEST(PerChannel, StepsAreWholeNumbersInRange) {
  PerChannelSteps steps;
  std::string why;
  ASSERT_TRUE(ParsePerChannelSteps("2:8,3:0", 0, 8, "--vdiv-step", &steps, &why)) << why;
  EXPECT_EQ(steps[1], 8u);
  EXPECT_EQ(steps[2], 0u);
  EXPECT_FALSE(steps[0].has_value());
  for (const char* bad : {"9", "-1", "1.5", "", "1:x", "4294967296"}) {
    EXPECT_FALSE(ParsePerChannelSteps(bad, 0, 8, "--vdiv-step", &steps, &why)) << bad;
    EXPECT_NE(why.find("--vdiv-step must be a whole number from 0 to 8"), std::string::npos) << why;
  }
}

TEST(Engineering, ValuesTakeTheirPrefixAndNeverAnExponent) {
  struct Case {
    double value;
    const char* unit;
    int digits;
    bool keep_zeros;
    const char* text;
  } cases[] = {
      {0.0025, "s", 3, false, "2.5 ms"},      {0.0025, "s", 4, true, "2.500 ms"},
      {999.96, "Hz", 3, false, "1 kHz"},      {-0.5, "V", 3, false, "-500 mV"},
      {1e13, "Hz", 3, false, "10 THz"},       {1.5e16, "Hz", 3, false, "15000 THz"},
      {2e-13, "s", 3, false, "0.2 ps"},       {0.0, "V", 3, false, "0 V"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Engineering(c.value, c.unit, c.digits, c.keep_zeros), c.text) << c.value;
  }
}

// What Engineering prints, ParseQuantity reads back (without the space).
TEST(Engineering, PrintedQuantitiesParseBack) {
  for (double value : {0.002, 5e-7, 2e6, 0.5, 125e3}) {
    std::string text = Engineering(value, "s");
    text.erase(text.find(' '), 1);
    double back = 0;
    std::string why;
    ASSERT_TRUE(ParseQuantity(text, Quantity::SECONDS, "--x", &back, &why)) << why;
    EXPECT_NEAR(back, value, value * 1e-9) << text;
  }
}

}  // namespace
