#include "serve/scpi_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "serve/scpi_status.h"

namespace kvserve {
namespace {

TEST(ScpiNumber, SuffixesScaleByTheUnitRule) {
  struct Case {
    const char* text;
    Unit unit;
    double value;
  };
  const Case cases[] = {
      {"0.5", Unit::VOLT, 0.5},
      {"-1.25E-3", Unit::VOLT, -1.25e-3},
      {"+.5e+1", Unit::NONE, 5},
      {"7.", Unit::NONE, 7},
      {"200 mV", Unit::VOLT, 0.2},
      {"200MV", Unit::VOLT, 0.2},  // M is milli in front of volts
      {"3 V", Unit::VOLT, 3},
      {"2MHZ", Unit::HERTZ, 2e6},  // ...but mega in front of hertz
      {"2mhz", Unit::HERTZ, 2e6},
      {"2MAHZ", Unit::HERTZ, 2e6},
      {"1.5 kHz", Unit::HERTZ, 1500},
      {"1GHZ", Unit::HERTZ, 1e9},
      {"10 us", Unit::SECOND, 1e-5},
      {"5ms", Unit::SECOND, 5e-3},
      {"20 NS", Unit::SECOND, 2e-8},
      {"1 ps", Unit::SECOND, 1e-12},
      {"2 s", Unit::SECOND, 2},
      {"2k", Unit::HERTZ, 2000},   // a bare multiplier
      {"2M", Unit::HERTZ, 2e-3},   // bare M stays milli
      {"2MA", Unit::HERTZ, 2e6},
      {"25 PCT", Unit::PERCENT, 25},
      {"1 E 3", Unit::NONE, 1e3},
      {"1e-400", Unit::NONE, 0},
      {"#H1F", Unit::NONE, 31},
      {"#hff", Unit::NONE, 255},
      {"#Q17", Unit::NONE, 15},
      {"#B101", Unit::NONE, 5},
  };
  for (const Case& c : cases) {
    double value = std::nan("");
    ASSERT_EQ(ParseReal(c.text, c.unit, &value), 0) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

TEST(ScpiNumber, MalformedNumbersGiveTheirErrorAndLeaveTheOutputAlone) {
  struct Case {
    const char* text;
    Unit unit;
    int error;
  };
  const Case cases[] = {
      {"", Unit::VOLT, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"-", Unit::VOLT, ERR_INVALID_CHARACTER_IN_NUMBER},
      {".", Unit::VOLT, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"1.2.3", Unit::VOLT, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"1e", Unit::NONE, ERR_SUFFIX_NOT_ALLOWED},
      {"1e+", Unit::VOLT, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"0x10", Unit::NONE, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"1 V 2", Unit::VOLT, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"ON", Unit::VOLT, ERR_DATA_TYPE},
      {"CHAN1", Unit::VOLT, ERR_DATA_TYPE},
      {"1e5000", Unit::NONE, ERR_EXPONENT_TOO_LARGE},
      {"1e308 k", Unit::NONE, ERR_SUFFIX_NOT_ALLOWED},
      {"1e308 kV", Unit::VOLT, ERR_DATA_OUT_OF_RANGE},
      {"2 HZ", Unit::VOLT, ERR_INVALID_SUFFIX},    // another unit
      {"2 XV", Unit::VOLT, ERR_INVALID_SUFFIX},
      {"2 kPCT", Unit::PERCENT, ERR_INVALID_SUFFIX},  // percent takes no multiplier
      {"2 V", Unit::NONE, ERR_SUFFIX_NOT_ALLOWED},
      {"#H", Unit::NONE, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"#HFG", Unit::NONE, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"#B2", Unit::NONE, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"#X1", Unit::NONE, ERR_INVALID_CHARACTER_IN_NUMBER},
      {"#HFFFFFFFFFFFFFFFFFF", Unit::NONE, ERR_DATA_OUT_OF_RANGE},
      {"#H10", Unit::VOLT, ERR_DATA_TYPE},
  };
  for (const Case& c : cases) {
    double value = 42;
    EXPECT_EQ(ParseReal(c.text, c.unit, &value), c.error) << c.text;
    EXPECT_EQ(value, 42) << c.text;
  }
  std::string digits(256, '1');
  double value = 0;
  EXPECT_EQ(ParseReal(digits, Unit::NONE, &value), ERR_TOO_MANY_DIGITS);
  EXPECT_EQ(ParseReal(digits.substr(1), Unit::NONE, &value), 0);
}

TEST(ScpiNumber, IntegersRoundAndStayInRange) {
  struct Case {
    const char* text;
    int error;
    int64_t value;
  };
  for (const Case& c : {Case{"32", 0, 32}, Case{"31.6", 0, 32}, Case{"#H20", 0, 32},
                        Case{"255", 0, 255}, Case{"256", ERR_DATA_OUT_OF_RANGE, 0},
                        Case{"-1", ERR_DATA_OUT_OF_RANGE, 0}, Case{"1e300", ERR_DATA_OUT_OF_RANGE, 0}}) {
    int64_t value = -7;
    EXPECT_EQ(ParseInteger(c.text, 0, 255, &value), c.error) << c.text;
    EXPECT_EQ(value, c.error ? -7 : c.value) << c.text;
  }
}

TEST(ScpiNumber, BooleansAndSuffixedKeywords) {
  struct BoolCase {
    const char* text;
    int error;
    bool value;
  };
  for (const BoolCase& c : {BoolCase{"ON", 0, true}, BoolCase{"off", 0, false},
                            BoolCase{"1", 0, true}, BoolCase{"0", 0, false},
                            BoolCase{"0.2", 0, false}, BoolCase{"YES", ERR_DATA_TYPE, false}}) {
    bool value = false;
    EXPECT_EQ(ParseBool(c.text, &value), c.error) << c.text;
    if (!c.error) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  struct KeywordCase {
    const char* text;
    bool matches;
    int suffix;
  };
  for (const KeywordCase& c : {KeywordCase{"CHAN2", true, 2}, KeywordCase{"channel4", true, 4},
                               KeywordCase{"CHAN", true, 1}, KeywordCase{"CHAN0", true, 0},
                               KeywordCase{"CHANN2", false, 0}, KeywordCase{"CHAN2X", false, 0},
                               KeywordCase{"2", false, 0}, KeywordCase{"CHAN12345678", false, 0}}) {
    int suffix = -1;
    EXPECT_EQ(ParseSuffixedKeyword(c.text, "CHANnel", &suffix), c.matches) << c.text;
    if (c.matches) {
      EXPECT_EQ(suffix, c.suffix) << c.text;
    }
  }
}

TEST(ScpiNumber, ResponsesRoundTripWithACapitalExponent) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{0.5, "0.5"}, Case{1.25e6, "1250000"}, Case{1e-5, "1E-05"},
                        Case{125e6, "125000000"}, Case{1234, "1234"}, Case{1.5e20, "1.5E+20"}, Case{1.024e-5, "1.024E-05"}, Case{-0.2, "-0.2"}, Case{1e10, "10000000000"},
                        Case{0, "0"}, Case{std::nan(""), "9.91E+37"}, Case{-3, "-3"},
                        Case{std::numeric_limits<double>::infinity(), "9.9E+37"},
                        Case{-std::numeric_limits<double>::infinity(), "-9.9E+37"}})
    EXPECT_EQ(FormatReal(c.value), c.text);
  for (double value : {1.0 / 3.0, 2.0 / 3.0e-9, 48828.125, 0.0390625})
    EXPECT_NEAR(std::strtod(FormatReal(value).c_str(), nullptr), value, std::fabs(value) * 1e-9);
}

}  // namespace
}  // namespace kvserve
