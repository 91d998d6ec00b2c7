#include "serve/scpi_message.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "serve/scpi_header.h"
#include "serve/scpi_status.h"

namespace kvserve {
namespace {

// "CHAN1:SCAL?" style text of a parsed unit's resolved header.
std::string PathText(const ProgramUnit& unit) {
  std::string text = unit.common ? "*" : "";
  for (size_t i = 0; i < unit.path.size(); ++i) {
    if (i) text += ":";
    text += unit.path[i].name;
    if (unit.path[i].suffix >= 0) text += std::to_string(unit.path[i].suffix);
  }
  return text + (unit.query ? "?" : "");
}

TEST(ScpiMessage, UnitsResolveAgainstThePathOfTheOneBefore) {
  struct Case {
    const char* message;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"*IDN?", {"*IDN?"}},
      {":CHAN1:SCAL 0.5;OFFS -1", {"CHAN1:SCAL", "CHAN1:OFFS"}},
      {":chan2:scal?;:TIM:SCAL?", {"CHAN2:SCAL?", "TIM:SCAL?"}},
      // A common command leaves the level where it was.
      {":TRIG:EDGE:SOUR CHAN1;*OPC;LEV 0.2", {"TRIG:EDGE:SOUR", "*OPC", "TRIG:EDGE:LEV"}},
      {"WAV:FORM BYTE;DATA?", {"WAV:FORM", "WAV:DATA?"}},
      {"  :RUN ;  *CLS ; ", {"RUN", "*CLS"}},
      {":SYST:ERR?\r", {"SYST:ERR?"}},
  };
  for (const Case& c : cases) {
    std::vector<ParsedUnit> units = ParseMessage(c.message);
    ASSERT_EQ(units.size(), c.paths.size()) << c.message;
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].error.code, 0) << c.message << " unit " << i << ": " << units[i].error.detail;
      EXPECT_EQ(PathText(units[i].unit), c.paths[i]) << c.message << " unit " << i;
    }
  }
}

TEST(ScpiMessage, ParametersKeepStringsAndSuffixesWhole) {
  std::vector<ParsedUnit> units =
      ParseMessage(":SOUR:FREQ 2 MHz;:MEAS:VPP? CHAN2;:X 'a;b','say ''hi''',  3 , \"x,y\"");
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].unit.params, std::vector<std::string>{"2 MHz"});
  EXPECT_EQ(units[1].unit.params, std::vector<std::string>{"CHAN2"});
  EXPECT_EQ(units[2].unit.params,
            (std::vector<std::string>{"'a;b'", "'say ''hi'''", "3", "\"x,y\""}));
  std::string text;
  ASSERT_TRUE(UnquoteString(units[2].unit.params[1], &text));
  EXPECT_EQ(text, "say 'hi'");
  for (const char* bad : {"'open", "'a'b'", "x", "\"mixed'"})
    EXPECT_FALSE(UnquoteString(bad, &text)) << bad;
}

TEST(ScpiMessage, MalformedUnitsCarryTheirError) {
  struct Case {
    const char* message;
    int code;
  };
  const Case cases[] = {
      {"", ERR_SYNTAX},
      {";", ERR_SYNTAX},
      {"*IDN?;;*RST", ERR_SYNTAX},
      {"::RUN", ERR_SYNTAX},
      {":CHAN1:", ERR_SYNTAX},
      {"?", ERR_SYNTAX},
      {"\x01\x02\xff", ERR_INVALID_CHARACTER},
      {":RUN\x7f", ERR_INVALID_CHARACTER},
      {":WAV:FORM \xc3\xa9", ERR_INVALID_CHARACTER},
      {":CHANNELCHANNELX:SCAL 1", ERR_MNEMONIC_TOO_LONG},
      {":CH1X:SCAL 1", ERR_UNDEFINED_HEADER},
      {"*IDN2?", ERR_UNDEFINED_HEADER},
      {":CHAN99999999:SCAL 1", ERR_HEADER_SUFFIX},
      {":SOUR:FUNC \"SIN", ERR_STRING_DATA},
      {":MEAS:VPP? CHAN1,,CHAN2", ERR_MISSING_PARAMETER},
      {":MEAS:VPP? CHAN1,", ERR_MISSING_PARAMETER},
  };
  for (const Case& c : cases) {
    std::vector<ParsedUnit> units = ParseMessage(c.message);
    bool found = false;
    for (const ParsedUnit& unit : units) found = found || unit.error.code == c.code;
    EXPECT_TRUE(found) << "'" << c.message << "' should give " << c.code;
  }
}

TEST(ScpiMessage, AUnitAfterAFailedOneStartsFromTheRoot) {
  std::vector<ParsedUnit> units = ParseMessage(":CHAN1:SCAL 1;OF$S 2;SCAL?");
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].error.code, 0);
  EXPECT_NE(units[1].error.code, 0);
  EXPECT_EQ(PathText(units[2].unit), "SCAL?");
}

TEST(ScpiHeader, LongAndShortFormsInAnyCaseAndNothingBetween) {
  struct Case {
    const char* word;
    bool matches;
  };
  for (const Case& c : {Case{"CHAN", true}, Case{"channel", true}, Case{"ChAnNeL", true},
                        Case{"CHANN", false}, Case{"CHA", false}, Case{"CHANNELS", false},
                        Case{"", false}})
    EXPECT_EQ(MatchesForm(c.word, "CHANnel"), c.matches) << c.word;
}

TEST(ScpiHeader, PatternsTakeSuffixesAndOptionalNodes) {
  struct Case {
    const char* message;
    const char* pattern;
    bool matches;
    std::vector<int> suffixes;
  };
  const Case cases[] = {
      {":CHAN3:SCAL?", ":CHANnel#:SCALe", true, {3}},
      {":CHANNEL:SCALE?", ":CHANnel#:SCALe", true, {1}},
      {":TIM3:SCAL?", ":TIMebase:SCALe", false, {}},
      {":SYST:ERR?", ":SYSTem:ERRor[:NEXT]", true, {}},
      {":SYST:ERR:NEXT?", ":SYSTem:ERRor[:NEXT]", true, {}},
      {":SYST:ERR:NEX?", ":SYSTem:ERRor[:NEXT]", false, {}},
      {":MEAS:VPP? CHAN1", ":MEASure[:SCALar]:VPP", true, {}},
      {":MEAS:SCAL:VPP? CHAN1", ":MEASure[:SCALar]:VPP", true, {}},
      {":TRIG:SCAL 1", ":TIMebase:SCALe", false, {}},
      {":TIM:SCAL:EXTRA 1", ":TIMebase:SCALe", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<ParsedUnit> units = ParseMessage(c.message);
    ASSERT_EQ(units.size(), 1u);
    std::vector<int> suffixes;
    EXPECT_EQ(MatchHeader(units[0].unit.path, c.pattern, &suffixes), c.matches) << c.message;
    if (c.matches) {
      EXPECT_EQ(suffixes, c.suffixes) << c.message;
    }
  }
}

// The sanitizers reserve terabytes of shadow address space, which a limit on
// the address space forbids; there the alarm alone bounds a runaway split.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool LIMIT_ADDRESS_SPACE = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool LIMIT_ADDRESS_SPACE = false;
#else
constexpr bool LIMIT_ADDRESS_SPACE = true;
#endif
#else
constexpr bool LIMIT_ADDRESS_SPACE = true;
#endif

// Caps the (death-test child) process so that a pattern the splitter loops
// on ends it within seconds and a few hundred megabytes.
void BoundThisProcess() {
#ifndef _WIN32
  alarm(10);
  if (LIMIT_ADDRESS_SPACE) {
    rlimit tight{};
    getrlimit(RLIMIT_AS, &tight);
    tight.rlim_cur = 512ull << 20;
    setrlimit(RLIMIT_AS, &tight);
  }
#endif
}

// Literal digits in a pattern and characters outside its grammar: each is
// matched in a bounded child, since a splitter that stalls on them grows
// without end. The child exits 0 only when every case matched as expected.
TEST(ScpiHeader, LiteralSuffixesAndStrayCharactersEndTheSplit) {
  struct Case {
    const char* message;
    const char* pattern;
    bool matches;
  };
  static const Case cases[] = {
      {":MATH:SOUR1?", ":MATH:SOURce1", true},
      {":MATH:SOURCE?", ":MATH:SOURce1", true},
      {":MATH:SOUR2?", ":MATH:SOURce1", false},
      {":MATH:SOUR2?", ":MATH:SOURce2", true},
      {":MATH:SOUR?", ":MATH:SOURce2", false},
      {":CHAN12:SCAL?", ":CHANnel12:SCALe", true},
      {":CHAN1:SCAL?", ":CHANnel12:SCALe", false},
      {":MATH:SOUR?", ":MATH:SOURce?", false},
      {":MATH:SOUR?", ":MATH:SOURce!", false},
  };
  auto all_match_as_expected = [] {
    BoundThisProcess();
    for (const Case& c : cases) {
      std::vector<ParsedUnit> units = ParseMessage(c.message);
      std::vector<int> suffixes;
      if (units.size() != 1 || MatchHeader(units[0].unit.path, c.pattern, &suffixes) != c.matches)
        std::exit(1);
      if (!suffixes.empty()) std::exit(2);
    }
    std::exit(0);
  };
  EXPECT_EXIT(all_match_as_expected(), ::testing::ExitedWithCode(0), "");
}

TEST(ScpiHeader, KeywordsMatchTheirFormsOnly) {
  const std::vector<std::string_view> slopes = {"POSitive", "NEGative"};
  EXPECT_EQ(MatchKeyword("neg", slopes), 1);
  EXPECT_EQ(MatchKeyword("POSITIVE", slopes), 0);
  EXPECT_EQ(MatchKeyword("NEGA", slopes), -1);
  EXPECT_EQ(MatchKeyword("EITHER", slopes), -1);
}

}  // namespace
}  // namespace kvserve
