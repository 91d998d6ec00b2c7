// kvscope's analysis commands against the kvsim program: spectrum, measure
// --stats, --probe, --average, autoset and --autoset, and measure/spectrum of
// a saved record. kvsim's CH1 is a 1 kHz sine of 2 V peak, CH2 a 2 kHz
// square of 1 V.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e_program/csv_table.h"
#include "tests/support/child_process.h"
#include "tests/support/kvsim_process.h"

namespace {

namespace fs = std::filesystem;

class KvscopeAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::path(::testing::TempDir()) / ("kvscope-analysis-" + std::to_string(getpid()));
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(out_); }
  static kvtest::RunResult Kvscope(const std::vector<std::string>& args) {
    return kvtest::Run(KVSCOPE_PROGRAM, args);
  }
  std::string Path(const std::string& name) const { return (out_ / name).string(); }
  fs::path out_;
};

// The sine's peak is named at 1 kHz and -3.01 dBV + 20 log 2 = 3.01 dBV;
// the CSV has a frequency column and one dBV column per channel on.
TEST_F(KvscopeAnalysis, SpectrumOfACaptureAndOfItsSavedRecord) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"spectrum", "--channels", "1,2", "--vdiv", "1", "--tdiv", "1ms", "--window",
                                   "flattop", "--average", "2", "--out", Path("sp")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("CH1 peaks:\n     1.00000 kHz      3.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("CH2 peaks:\n     2.00000 kHz"), std::string::npos) << run.out;
  e2e::Table t = e2e::ReadCsv(out_ / "sp.csv");
  EXPECT_EQ(t.header, (std::vector<std::string>{"frequency_hz", "CH1_dBV", "CH2_dBV"}));
  EXPECT_EQ(t.rows.size(), 5001u);
  EXPECT_TRUE(fs::exists(out_ / "sp.png"));

  ASSERT_EQ(Kvscope({"capture", "--channels", "1", "--tdiv", "1ms", "--out", Path("c")}).status, 0);
  kvtest::RunResult file = Kvscope({"spectrum", Path("c.csv"), "--out", Path("sp2")});
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_NE(file.out.find("     1.00000 kHz"), std::string::npos) << file.out;
}

TEST_F(KvscopeAnalysis, StatisticsOverCaptures) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"measure", "--stats", "3", "--channels", "1", "--tdiv", "1ms", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"records\":3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"frequency_hz\":{\"count\":3,\"mean\":"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"std\":"), std::string::npos) << run.out;
  kvtest::RunResult text = Kvscope({"measure", "--stats", "2", "--channels", "2", "--tdiv", "1ms"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("CH2, 2 records"), std::string::npos) << text.out;
}

// x10 on CH1: the 4 Vpp sine reads 40 Vpp, in the file and measured back
// from it; the file says the factor.
TEST_F(KvscopeAnalysis, ProbeAndAveragingReachTheFileAndItsMeasurements) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"capture", "--channels", "1,2", "--probe", "1:10", "--vdiv", "1:10,2:0.5",
                                   "--tdiv", "1ms", "--average", "4", "--out", Path("p")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("settings: CH1 10 V/div, offset 0 V, probe x10"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("each record the mean of 4 records"), std::string::npos) << run.err;
  e2e::Table t = e2e::ReadCsv(out_ / "p.csv");
  EXPECT_NE(std::find(t.comments.begin(), t.comments.end(), "CH1_probe: 10"), t.comments.end());
  EXPECT_NE(std::find(t.comments.begin(), t.comments.end(), "averages: 4"), t.comments.end());
  kvtest::RunResult measured = Kvscope({"measure", Path("p.csv"), "--format", "json"});
  ASSERT_EQ(measured.status, 0) << measured.err;
  size_t vpp = measured.out.find("\"vpp_v\":");
  ASSERT_NE(vpp, std::string::npos) << measured.out;
  EXPECT_NEAR(std::stod(measured.out.substr(vpp + 8)), 40, 2) << measured.out;
}

TEST_F(KvscopeAnalysis, AutosetPrintsItsOptionsAndCapturesWithThem) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--ch4", "dc:0:0"});
  kvtest::RunResult run = Kvscope({"autoset", "--vdiv", "5", "--timebase", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  // 4, 2 and 3 Vpp: 8, 4 and 6 divisions at 0.5 V/div; 5 periods of 1 kHz at 500 us/div.
  EXPECT_EQ(run.out.rfind("--channels 1,2,3 --vdiv 1:0.5,2:0.5,3:0.5 --offset 1:0,2:0,3:0 --tdiv 0.0005 ", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("--trigger 1 --level 0"), std::string::npos) << run.out;
  kvtest::RunResult capture = Kvscope({"capture", "--autoset", "--out", Path("a")});
  ASSERT_EQ(capture.status, 0) << capture.err;
  EXPECT_NE(capture.err.find("autoset: signals on CH1, CH2, CH3; trigger CH1 at 1 kHz"), std::string::npos)
      << capture.err;
}

TEST_F(KvscopeAnalysis, BadSavedRecordsAreUsageErrorsWithTheirLine) {
  std::ofstream(out_ / "bad.csv") << "time_s,CH1_V\n0,1\n1e-6,x\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"measure", Path("bad.csv")}, 2, "bad.csv: line 3: 'x' is not a number"},
      {{"spectrum", Path("bad.csv")}, 2, "line 3"},
      {{"measure", Path("missing.csv")}, 1, "missing.csv"},
      {{"measure", Path("bad.csv"), "--vdiv", "1"}, 2, "--vdiv does not belong to 'a saved record'"},
      {{"measure", Path("bad.csv"), "--stats", "2"}, 2, "--stats captures"},
  };
  for (const Case& c : cases) {
    kvtest::RunResult run = Kvscope(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

}  // namespace
