// kvscope's settings in volts and seconds against the kvsim program: what
// was asked reaches the instrument (per channel), a clipped channel is named,
// a stream whose reader closes the pipe leaves the instrument ready, and a
// folder given as --out gets named files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/e2e_program/csv_table.h"
#include "tests/support/child_process.h"
#include "tests/support/kvsim_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class KvscopeSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::path(::testing::TempDir()) / ("kvscope-settings-" + std::to_string(getpid()));
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(out_); }
  static kvtest::RunResult Kvscope(const std::vector<std::string>& args) {
    return kvtest::Run(KVSCOPE_PROGRAM, args);
  }
  static bool HasLine(const e2e::Table& t, const std::string& line) {
    return std::find(t.comments.begin(), t.comments.end(), line) != t.comments.end();
  }
  fs::path out_;
};

// kvsim's channel 1 is a 1 kHz sine of 2 V peak, channel 2 a 2 kHz square of 1 V.
TEST_F(KvscopeSettings, VoltsPerDivisionPerChannelRateAndLevelInVoltsReachTheInstrument) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"capture", "--channels", "1,2", "--vdiv", "1:0.5,2:2V",
                                   "--rate", "1MSa/s", "--level", "1.0", "--out",
                                   (out_ / "c").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("settings: CH1 500 mV/div"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("settings: CH2 2 V/div"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rising at 1 V"), std::string::npos) << run.err;
  e2e::Table t = e2e::ReadCsv(out_ / "c.csv");
  EXPECT_TRUE(HasLine(t, "CH1_volts_per_div_V: 0.5") && HasLine(t, "CH2_volts_per_div_V: 2")) << run.err;
  EXPECT_TRUE(HasLine(t, "trigger_level_V: 1")) << run.err;
  ASSERT_EQ(t.rows.size(), 10240u);
  EXPECT_NEAR(t.rows[1][0] - t.rows[0][0], 1e-6, 1e-9) << "1 MSa/s";
  // Time 0 is the rising pass of 1 V on channel 1: the sine there is within
  // a code step (20 mV at 0.5 V/div) and a sample's change of 1 V.
  auto zero = std::min_element(t.rows.begin(), t.rows.end(), [](const auto& a, const auto& b) {
    return std::fabs(a[0]) < std::fabs(b[0]);
  });
  EXPECT_NEAR((*zero)[1], 1.0, 0.05);
  // Channel 2's 1 V square at 2 V/div: 12.5 codes a volt, so its levels are 1 V to a code.
  double high = -9;
  for (const auto& row : t.rows) high = std::max(high, row[2]);
  EXPECT_NEAR(high, 1.0, 0.08);
}

// A setting the instrument cannot take is a usage error that names the
// option as it was given, CH1..CH4 and the unit of the option.
TEST_F(KvscopeSettings, RefusedSettingsNameTheOptionTheChannelAndTheUnit) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--vdiv", "2:20"}, "--vdiv 2:20: CH2 volts per division: 20 V/div is outside"},
      {{"--trigger", "2", "--level", "5"}, "--level 5: trigger level: 5 V is off the screen of CH2 at 0.5 V/div"},
      {{"--tdiv", "1000s"}, "--tdiv 1000s: time per division: 1000 s/div is outside"},
      {{"--offset", "3:9"}, "--offset 3:9: CH3 offset: 9 V is off the screen"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"capture", "--out", (out_ / "refused").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    kvtest::RunResult run = Kvscope(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("channel"), std::string::npos) << run.err;
  }
}

TEST_F(KvscopeSettings, StepFormsStayAvailableAndTheNearestStepIsSaid) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--vdiv-step", "5", "--timebase", "18"}, "settings: CH1 500 mV/div"},
      {{"--vdiv-step", "5", "--timebase", "18"}, "time base 2 MSa/s"},
      {{"--vdiv", "0.45"}, "settings: CH1 500 mV/div"},
      {{"--tdiv", "512us"}, "time base 200 kSa/s (512 us/div)"},  // 1024 samples over 10 divisions
      {{"--offset-code", "153", "--vdiv", "1"}, "settings: CH1 1 V/div, offset 1 V"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"capture", "--channels", "1", "--record", "1024", "--out",
                                     (out_ / "s").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    kvtest::RunResult run = Kvscope(args);
    ASSERT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ": " << run.err;
  }
}

// A +-2 V sine at 100 mV/div fills the converter: named, not reported as a 204 mV signal.
TEST_F(KvscopeSettings, ClippedChannelIsNamedInMeasurementsAndMessages) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult text = Kvscope({"measure", "--channels", "1,2", "--vdiv", "1:100mV,2:1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("* CH1 went over range at 100 mV/div"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("* CH2"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("CH1 went over range"), std::string::npos) << text.err;
  kvtest::RunResult json = Kvscope({"measure", "--channels", "1,2", "--vdiv", "1:100mV,2:1",
                                    "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  size_t second = json.out.find("\"channel\":\"CH2\"");
  ASSERT_NE(second, std::string::npos) << json.out;
  EXPECT_NE(json.out.substr(0, second).find("\"over_range\":true"), std::string::npos) << json.out;
  EXPECT_NE(json.out.substr(second).find("\"over_range\":false"), std::string::npos) << json.out;
}

// The reader of a roll's stdout goes after three lines: kvscope ends the roll
// at once with status 0, and the next capture finds the instrument ready.
TEST_F(KvscopeSettings, RollIntoAPipeThatClosesLeavesTheInstrumentReady) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  std::string pipeline = "set -o pipefail; '" + std::string(KVSCOPE_PROGRAM) +
                         "' capture --roll 20 --timebase 26 --stdout --out '" +
                         (out_ / "roll").string() + "' | head -3";
  auto start = Clock::now();
  kvtest::RunResult roll = kvtest::Run("/bin/bash", {"-c", pipeline});
  EXPECT_EQ(roll.status, 0) << roll.err;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "ended with the pipe, not the roll";
  EXPECT_EQ(std::count(roll.out.begin(), roll.out.end(), '\n'), 3) << roll.out;
  EXPECT_NE(roll.err.find("the reader closed stdout"), std::string::npos) << roll.err;
  start = Clock::now();
  kvtest::RunResult next = Kvscope({"capture", "--record", "1024", "--out", (out_ / "next").string()});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "no roll mode left to time out in";
}

TEST_F(KvscopeSettings, FolderAsOutGetsTheDefaultNameNotHiddenFiles) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  fs::create_directories(out_ / "existing");
  struct Case {
    std::string out;
    fs::path written;
  } cases[] = {
      {(out_ / "existing").string() + "/", out_ / "existing" / "capture"},
      {(out_ / "existing").string(), out_ / "existing" / "capture"},
      {(out_ / "run1.csv").string(), out_ / "run1"},
  };
  for (const Case& c : cases) {
    fs::remove(c.written.string() + ".csv");
    kvtest::RunResult run = Kvscope({"capture", "--channels", "1", "--record", "1024", "--out", c.out});
    ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
    EXPECT_TRUE(fs::exists(c.written.string() + ".csv")) << c.out;
    EXPECT_TRUE(fs::exists(c.written.string() + ".png")) << c.out;
  }
  EXPECT_FALSE(fs::exists(out_ / "existing" / ".csv"));
  EXPECT_FALSE(fs::exists(out_ / "run1.csv.csv"));
}

}  // namespace
