// kvscope against the kvsim program where an engineer relies on it: volts
// and seconds that match kvsim's known signals, measurements, a roll and a
// scan that stream at the time base and survive Ctrl-C, one kvscope per instrument,
// and a flash write that notices an instrument gone half way.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e_program/csv_table.h"
#include "tests/support/child_process.h"
#include "tests/support/kvsim_process.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using e2e::ParseCsv;
using e2e::ReadCsv;
using e2e::Table;

class KvscopeUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::path(::testing::TempDir()) / ("kvscope-units-" + std::to_string(getpid()));
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(out_); }
  static kvtest::RunResult Kvscope(const std::vector<std::string>& args) {
    return kvtest::Run(KVSCOPE_PROGRAM, args);
  }
  // A stream as a pipe reader gets it with --stdout: all four channels, no ragged row.
  Table Piped(std::vector<std::string> args) {
    args.insert(args.end(), {"--stdout", "--out", (out_ / "piped").string()});
    kvtest::RunResult run = Kvscope(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::stringstream text(run.out);
    Table t = ParseCsv(text);
    EXPECT_EQ(t.header.size(), 5u);
    EXPECT_FALSE(t.ragged);
    return t;
  }
  fs::path out_;
};

// kvsim's channel 1 is a 1 kHz sine of 2 V peak; the trigger at 0 V rising.
TEST_F(KvscopeUnits, CsvSecondsAndVoltsMatchTheKnownSine) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"capture", "--channels", "1", "--out", (out_ / "sine").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  Table t = ReadCsv(out_ / "sine.csv");
  ASSERT_EQ(t.header, (std::vector<std::string>{"time_s", "CH1_V"}));
  ASSERT_EQ(t.rows.size(), 10240u);
  EXPECT_FALSE(t.ragged);
  double vmin = 1e9, vmax = -1e9, first = -1, last = -1;
  int rising = 0;
  bool low = false;  // below -0.5 V since the last rising pass: noise is no pass
  for (size_t i = 1; i < t.rows.size(); ++i) {
    double v0 = t.rows[i - 1][1], v1 = t.rows[i][1];
    vmin = std::min(vmin, v1), vmax = std::max(vmax, v1);
    low = low || v1 < -0.5;
    if (low && v0 < 0 && v1 >= 0) {
      low = false;
      double at = t.rows[i - 1][0] + (t.rows[i][0] - t.rows[i - 1][0]) * (-v0) / (v1 - v0);
      if (rising == 0) first = at;  // times before the trigger are negative
      last = at;
      ++rising;
    }
  }
  ASSERT_GE(rising, 2);
  double frequency = (rising - 1) / (last - first);
  EXPECT_NEAR(frequency, 1000, 20);
  EXPECT_NEAR((vmax - vmin) / 2, 2.0, 0.04);
  // Time 0 is the trigger: a rising pass of 0 V lies within one sample of it.
  double nearest = 1e9;
  for (size_t i = 1; i < t.rows.size(); ++i) {
    if (t.rows[i - 1][1] < 0 && t.rows[i][1] >= 0) nearest = std::min(nearest, std::fabs(t.rows[i][0]));
  }
  EXPECT_LT(nearest, 2 * (t.rows[1][0] - t.rows[0][0]));
  EXPECT_NE(std::find(t.comments.begin(), t.comments.end(), "sample_rate_hz: 2000000"),
            t.comments.end());
}

// numpy loads the npy file and Python's wave module opens the WAV file.
TEST_F(KvscopeUnits, NpyAndWavOpenInTheirUsualTools) {
  constexpr const char* PYTHON = "/usr/bin/python3";
  if (kvtest::Run(PYTHON, {"-c", "import numpy"}).status != 0) GTEST_SKIP() << "no numpy";
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  for (const char* format : {"npy", "wav"}) {
    kvtest::RunResult run = Kvscope({"capture", "--channels", "1,2", "--format", format,
                                     "--out", (out_ / "c").string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  kvtest::RunResult npy = kvtest::Run(
      PYTHON, {"-c",
               "import numpy, sys; a = numpy.load(sys.argv[1]); "
               "print(a.shape[0], a.dtype.names, round(float(a['CH1_V'].max()), 2), "
               "round(float(a['time_s'][1] - a['time_s'][0]), 9))",
               (out_ / "c.npy").string()});
  EXPECT_EQ(npy.out, "10240 ('time_s', 'CH1_V', 'CH2_V') 2.0 5e-07\n") << npy.err;
  kvtest::RunResult wav = kvtest::Run(
      PYTHON, {"-c",
               "import wave, sys; w = wave.open(sys.argv[1]); "
               "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())",
               (out_ / "c.wav").string()});
  EXPECT_EQ(wav.out, "2 2000000 1 10240\n") << wav.err;
}

std::map<std::string, double> JsonNumbers(const std::string& object) {
  std::map<std::string, double> numbers;
  std::regex pair("\"([a-z_]+)\":(-?[0-9.e+-]+)");
  for (auto it = std::sregex_iterator(object.begin(), object.end(), pair); it != std::sregex_iterator(); ++it) {
    numbers[(*it)[1]] = std::stod((*it)[2]);
  }
  return numbers;
}

TEST_F(KvscopeUnits, MeasurementsMatchKvsimSignalsWithinOnePercent) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"measure", "--channels", "1,2,3", "--record", "40960", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> channels;
  std::regex object("\\{[^}]*\\}");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), object); it != std::sregex_iterator(); ++it) {
    channels.push_back(it->str());
  }
  ASSERT_EQ(channels.size(), 3u) << run.out;
  // sine:1000:2, square:2000:1, triangle:500:1.5 (kvsim's defaults)
  struct Expect {
    double frequency, vpp, rms, duty;
  } expected[] = {{1000, 4, 2 / std::sqrt(2.0), 50}, {2000, 2, 1, 50}, {500, 3, 1.5 / std::sqrt(3.0), 50}};
  for (size_t c = 0; c < 3; ++c) {
    auto m = JsonNumbers(channels[c]);
    const Expect& e = expected[c];
    EXPECT_NEAR(m["frequency_hz"], e.frequency, e.frequency * 0.01) << channels[c];
    EXPECT_NEAR(m["period_s"], 1 / e.frequency, 0.01 / e.frequency) << channels[c];
    EXPECT_NEAR(m["vpp_v"], e.vpp, e.vpp * 0.01) << channels[c];
    EXPECT_NEAR(m["rms_v"], e.rms, e.rms * 0.01) << channels[c];
    EXPECT_NEAR(m["duty_cycle_percent"], e.duty, 1) << channels[c];
  }
  EXPECT_NEAR(JsonNumbers(channels[2])["rise_time_s"], 0.8e-3, 0.8e-5) << "triangle: 80% of a half period";
}

// The lines of the temporary file a running kvscope streams `name`.csv into.
size_t StreamedLines(const fs::path& dir, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(name + ".csv.tmp-", 0) == 0) {
      std::ifstream in(entry.path());
      size_t lines = 0;
      for (std::string line; std::getline(in, line);) ++lines;
      return lines;
    }
  }
  return 0;
}

TEST_F(KvscopeUnits, StreamStoppedBySigintKeepsWhatArrivedAndFreesTheInstrument) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  for (std::string kind : {"roll", "scan"}) {
    SCOPED_TRACE(kind);
    kvtest::ChildProcess stream(KVSCOPE_PROGRAM, {"capture", "--" + kind, "60", "--timebase", "26",
                                                  "--out", (out_ / kind).string()});
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (StreamedLines(out_, kind) < 200 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(StreamedLines(out_, kind), 200u) << "samples reach the file as they arrive";
    kvtest::RunResult busy = Kvscope({"info"});
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("the instrument at USB 0 is busy"), std::string::npos) << busy.err;

    stream.Signal(SIGINT);
    std::string err = stream.ReadAllStderr();
    ASSERT_EQ(stream.Wait(), 0) << err;
    std::smatch count;
    ASSERT_TRUE(std::regex_search(err, count, std::regex(kind + ": ([0-9]+) samples per channel")));
    Table t = ReadCsv(out_ / (kind + ".csv"));
    EXPECT_FALSE(t.ragged);
    EXPECT_EQ(t.rows.size(), std::stoul(count[1])) << "every sample counted is in the file";
    EXPECT_EQ(t.comments.end()[-2], "samples_per_channel: " + count[1].str()) << "the file says so";
    EXPECT_GT(t.rows.size(), 0u);
    EXPECT_TRUE(fs::exists(out_ / (kind + ".png")));
    kvtest::RunResult next = Kvscope({"capture", "--record", "1024", "--out", (out_ / "next").string()});
    EXPECT_EQ(next.status, 0) << "the instrument captures at once: " << next.err;
  }
}

TEST_F(KvscopeUnits, ScanLengthAndTimeAxisFollowTheTimeBase) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  // Step 26: 5 kSa/s; a scan at the slow steps keeps one sample in four.
  auto start = Clock::now();
  kvtest::RunResult run = Kvscope({"capture", "--scan", "1", "--timebase", "26", "--channels", "1",
                                   "--out", (out_ / "scan").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900))
      << "kvsim delivers the samples no faster than it takes them";
  Table t = ReadCsv(out_ / "scan.csv");
  EXPECT_FALSE(t.ragged);
  ASSERT_EQ(t.rows.size(), 1250u);
  EXPECT_EQ(t.rows[0][0], 0.0) << "time runs from the first sample";
  EXPECT_NEAR(t.rows[1][0] - t.rows[0][0], 1.0 / 1250, 1e-7);
  // A fast step keeps every sample, and a pipe gets the rows as they come.
  Table p = Piped({"capture", "--scan", "0.002", "--timebase", "20"});
  ASSERT_GT(p.rows.size(), 1u);
  double rate = 1 / (p.rows[1][0] - p.rows[0][0]);
  EXPECT_NEAR(static_cast<double>(p.rows.size()), 0.002 * rate, 1);
}

TEST_F(KvscopeUnits, RollCountFollowsTheTimeBaseNotTheHost) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  // Step 26: 5 kSa/s, one roll sample in four, so 1250 a second.
  std::vector<size_t> counts;
  for (int i = 0; i < 2; ++i) {
    fs::path prefix = out_ / ("roll" + std::to_string(i));
    auto start = Clock::now();
    kvtest::RunResult run = Kvscope({"capture", "--roll", "2", "--timebase", "26", "--channels",
                                     "1", "--out", prefix.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900))
        << "kvsim delivers the samples no faster than it takes them";
    Table t = ReadCsv(prefix.string() + ".csv");
    EXPECT_FALSE(t.ragged);
    counts.push_back(t.rows.size());
    ASSERT_GT(t.rows.size(), 1u);
    EXPECT_NEAR(t.rows[1][0] - t.rows[0][0], 1.0 / 1250, 1e-7);
  }
  // 2 s at 1249.99 samples a second: 2500 samples, however the chunks fell.
  for (size_t n : counts) EXPECT_EQ(n, 2500u);
  // A pipe gets the same rows as a file.
  EXPECT_GT(Piped({"capture", "--roll", "0.3", "--timebase", "26"}).rows.size(), 100u);
}

// A stream to stdout leaves the folder alone unless --out asks for its plot,
// states the count it delivered at its end and no trigger or record length.
TEST_F(KvscopeUnits, StdoutStreamWritesNoFileAndStatesItsTrueLength) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  fs::path before = fs::current_path();
  fs::current_path(out_);
  std::ofstream(out_ / "capture.png") << "precious";
  kvtest::RunResult run = Kvscope({"capture", "--roll", "0.5", "--timebase", "26", "--stdout"});
  fs::current_path(before);
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream png(out_ / "capture.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(png), {}), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1) << "no other file";
  std::stringstream text(run.out);
  Table t = ParseCsv(text);
  ASSERT_EQ(t.rows.size(), 625u);
  EXPECT_EQ(t.comments.end()[-2], "samples_per_channel: 625");
  for (const std::string& line : t.comments) EXPECT_EQ(line.find("trigger"), std::string::npos) << line;
  EXPECT_EQ(run.err.find("settings: trigger"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("10240 samples per channel"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("wrote"), std::string::npos) << run.err;
}

// The TCP port `kvscope serve usb:0` says it serves on; empty when its first
// line does not say.
std::string ServedPort(kvtest::ChildProcess& server) {
  std::optional<std::string> ready = server.ReadLine();
  std::smatch port;
  if (!ready || !std::regex_search(*ready, port, std::regex("usb:0 on 127\\.0\\.0\\.1:([0-9]+)"))) return "";
  return port[1].str();
}

// A busy instrument names the program that holds it, and a server says the
// address through which the instrument can still be used.
TEST_F(KvscopeUnits, BusyInstrumentNamesItsHolderAndTheServersAddress) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::ChildProcess server(KVSCOPE_PROGRAM, {"serve", "usb:0", "--port", "0", "--no-vxi11"});
  std::string port = ServedPort(server);
  ASSERT_FALSE(port.empty()) << "kvscope serve did not say where it serves usb:0";
  kvtest::RunResult busy = Kvscope({"info"});
  EXPECT_EQ(busy.status, 1);
  EXPECT_TRUE(std::regex_search(busy.err, std::regex("the instrument at USB 0 is busy: kvscope \\(pid [0-9]+\\) is using")))
      << busy.err;
  EXPECT_NE(busy.err.find("reach it through that program as tcp:127.0.0.1:" + port), std::string::npos)
      << busy.err;
  kvtest::RunResult through = Kvscope({"info", "tcp:127.0.0.1:" + port});
  EXPECT_EQ(through.status, 0) << "the address it names works: " << through.err;
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

// A roll through a server, which cannot stream, fails with that reason and
// no summary of a stream that never ran.
TEST_F(KvscopeUnits, RollThroughAServerSaysItCannotAndNothingElse) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::ChildProcess server(KVSCOPE_PROGRAM, {"serve", "usb:0", "--port", "0", "--no-vxi11"});
  std::string port = ServedPort(server);
  ASSERT_FALSE(port.empty()) << "kvscope serve did not say where it serves usb:0";
  kvtest::RunResult roll =
      Kvscope({"capture", "--roll", "1", "--out", (out_ / "roll").string(), "tcp:127.0.0.1:" + port});
  EXPECT_EQ(roll.status, 1);
  EXPECT_NE(roll.err.find("not available over this link"), std::string::npos) << roll.err;
  EXPECT_EQ(roll.err.find("samples per channel"), std::string::npos) << roll.err;
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

TEST_F(KvscopeUnits, LanReplyThatNeverComesIsAnErrorNotAZero) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--drop-rate", "1"});
  std::string lan = "127.0.0.1:" + std::to_string(sim.udp_port());
  kvtest::RunResult run = Kvscope({"info", "--lan", lan, "--timeout", "0.3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "") << "nothing misleading printed before failing";
  EXPECT_NE(run.err.find("no instrument at LAN " + lan + ": no answer from lan:" + lan),
            std::string::npos)
      << run.err;
}

// Replies that come after their poll gave up are not taken as the answers
// to later requests: the report is right or kvscope fails, never wrong.
TEST_F(KvscopeUnits, LateLanRepliesNeverShowAsOtherValues) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--reply-delay", "150"});
  std::string lan = "127.0.0.1:" + std::to_string(sim.udp_port());
  kvtest::RunResult run = Kvscope({"info", "--lan", lan, "--timeout", "1"});
  EXPECT_EQ(run.out.find("0.0.1.2"), std::string::npos) << run.out;
  if (run.status == 0) {
    EXPECT_NE(run.out.find("192.168.1.100"), std::string::npos) << run.out;
  } else {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "") << "nothing misleading printed before failing";
  }
}

// The network lines name what the record's addresses are to the instrument.
TEST_F(KvscopeUnits, InfoNamesTheNetworkSettings) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  kvtest::RunResult run = Kvscope({"info"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"ip:                 192.168.1.100\n",
                           "gateway:            192.168.1.1\n",
                           "netmask:            255.255.255.0\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  }
  // JSON holds numbers as numbers, under keys without spaces.
  kvtest::RunResult json = Kvscope({"info", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  for (const char* pattern : {"\"port\":[0-9]+[,}]", "\"lan_enable\":[01][,}]", "\"ip\":\"192\\.168\\.1\\.100\""}) {
    EXPECT_TRUE(std::regex_search(json.out, std::regex(pattern))) << pattern << " in " << json.out;
  }
}

TEST_F(KvscopeUnits, LossyLanCaptureRetriesTheReadout) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--drop-rate", "0.001"});
  std::string lan = "127.0.0.1:" + std::to_string(sim.udp_port());
  kvtest::RunResult run = Kvscope({"capture", "--lan", lan, "--record", "65536", "--retries", "20",
                                   "--out", (out_ / "lossy").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadCsv(out_ / "lossy.csv").rows.size(), 65536u);
}

// A USB instrument that freezes (kvsim under SIGSTOP) ends the command after
// one link time-out, whatever it was doing, instead of one per step.
TEST_F(KvscopeUnits, FrozenUsbInstrumentEndsTheCommandAfterOneTimeOut) {
  constexpr int TIMEOUT_MS = 1500;
  kvtest::ScopedEnv timeout("KV_LINK_TIMEOUT_MS", "1500");
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  fs::path image = out_ / "image.bin";
  std::ofstream(image, std::ios::binary) << std::string(524288, '\x5a');
  struct Case {
    std::vector<std::string> args;
    int freeze_after_ms;  // 0: frozen before the command starts
  };
  const Case CASES[] = {
      {{"info"}, 0},
      {{"capture", "--record", "4194304", "--out", (out_ / "big").string()}, 300},  // in the readout
      {{"capture", "--timebase", "33", "--out", (out_ / "slow").string()}, 300},      // waiting for the record
      {{"capture", "--roll", "30", "--timebase", "26", "--out", (out_ / "roll").string()}, 300},
      {{"capture", "--scan", "30", "--timebase", "26", "--out", (out_ / "scan").string()}, 300},
      {{"flash", "read", (out_ / "read.bin").string()}, 300},
      {{"flash", "write", image.string()}, 300},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    if (c.freeze_after_ms == 0) sim.Freeze();
    kvtest::ChildProcess command(KVSCOPE_PROGRAM, c.args);
    if (c.freeze_after_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.freeze_after_ms));
      sim.Freeze();
    }
    auto frozen = Clock::now();
    std::string err = command.ReadAllStderr();
    int status = command.Wait();
    auto waited = Clock::now() - frozen;
    sim.Signal(SIGCONT);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("did not answer within the link's time-out"), std::string::npos) << err;
    // Two time-outs would be 3 s: one, and the command's own work, is well below.
    EXPECT_LT(waited, std::chrono::milliseconds(2 * TIMEOUT_MS - 300)) << err;
  }
}

TEST_F(KvscopeUnits, FlashWriteWithTheInstrumentGoneHalfWayFails) {
  fs::path flash = out_ / "flash.img", image = out_ / "image.bin";
  {
    std::ofstream file(image, std::ios::binary);
    for (int i = 0; i < 524288; ++i) file.put(static_cast<char>(i % 251));
  }
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--flash", flash.string(), "--flash-write-delay", "400"});
  kvtest::ChildProcess write(KVSCOPE_PROGRAM, {"flash", "write", image.string()});
  // Half way: the piece at 256 KiB has reached kvsim's flash file.
  constexpr std::streamoff HALF = 262144;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  for (bool reached = false; !reached && Clock::now() < deadline;) {
    std::ifstream in(flash, std::ios::binary);
    in.seekg(HALF);
    reached = in.get() == static_cast<int>(HALF % 251);
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sim.Stop();
  std::string err = write.ReadAllStderr();
  EXPECT_EQ(write.Wait(), 1) << err;
  EXPECT_EQ(err.find("verified it"), std::string::npos) << err;
}

}  // namespace
