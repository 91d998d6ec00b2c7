// kvscope as a user runs it: against the kvsim program, and the errors a
// user sees without an instrument or with a bad command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/kvsim_process.h"
#include "tests/support/vanishing_flash.h"

namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class Kvscope : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::path(::testing::TempDir()) / ("kvscope-" + std::to_string(getpid()));
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(out_); }

  static kvtest::RunResult Kvscope_(const std::vector<std::string>& args) {
    return kvtest::Run(KVSCOPE_PROGRAM, args);
  }
  fs::path out_;
};

TEST_F(Kvscope, CaptureOverUsbAndLanWritesCsvAndPng) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  std::string lan = "127.0.0.1:" + std::to_string(sim.udp_port());
  struct Case {
    std::vector<std::string> link;
    const char* name;
  } cases[] = {{{}, "usb"}, {{"--lan", lan}, "lan"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"capture", "--channels", "1,4", "--record", "2048",
                                     "--out", (out_ / c.name).string()};
    args.insert(args.end(), c.link.begin(), c.link.end());
    kvtest::RunResult run = Kvscope_(args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(FirstLine(out_ / (std::string(c.name) + ".csv")), "time_s,CH1_V,CH4_V");
    EXPECT_GT(fs::file_size(out_ / (std::string(c.name) + ".png")), 1000u);
  }
  // A folder named with a trailing slash is made and gets the default names.
  kvtest::RunResult folder = Kvscope_({"capture", "--record", "1024", "--out", (out_ / "data").string() + "/"});
  ASSERT_EQ(folder.status, 0) << folder.err;
  EXPECT_TRUE(fs::exists(out_ / "data" / "capture.csv") && fs::exists(out_ / "data" / "capture.png"));
}

TEST_F(Kvscope, FlashRoundTripThroughFiles) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  fs::path image = out_ / "image.bin", back = out_ / "back.bin";
  {
    std::ofstream file(image, std::ios::binary);
    for (int i = 0; i < 1000; ++i) file.put(static_cast<char>(i * 7));
  }
  kvtest::RunResult unpadded = Kvscope_({"flash", "write", image.string()});
  EXPECT_EQ(unpadded.status, 1);
  EXPECT_NE(unpadded.err.find("give --pad"), std::string::npos) << unpadded.err;
  fs::path before = out_ / "before.bin";
  ASSERT_EQ(Kvscope_({"flash", "read", before.string()}).status, 0);
  kvtest::RunResult write = Kvscope_({"flash", "write", image.string(), "--pad"});
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_NE(write.err.find("and verified it"), std::string::npos) << write.err;
  EXPECT_NE(write.err.find("Ctrl-C is held off until the write is verified"), std::string::npos) << write.err;
  EXPECT_EQ(write.out, "") << "messages go to stderr";
  // The image it replaced was saved beside the new one, whole.
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(out_)) {
    if (entry.path().filename().string().rfind("flash-backup-usb0-", 0) == 0) backups.push_back(entry.path());
  }
  ASSERT_EQ(backups.size(), 1u) << write.err;
  EXPECT_NE(write.err.find("saved the image it replaces in " + backups[0].string()), std::string::npos) << write.err;
  auto contents = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(contents(backups[0]) == contents(before)) << "the backup holds the flash as it was";
  ASSERT_EQ(Kvscope_({"flash", "read", back.string()}).status, 0);
  ASSERT_EQ(fs::file_size(back), 524288u) << "the whole flash, the short image padded";
  std::ifstream in(back, std::ios::binary);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(in.get(), (i * 7) & 0xFF) << i;
  EXPECT_EQ(in.get(), 0xFF) << "padded with the erased value";
  EXPECT_EQ(Kvscope_({"flash", "read", (out_ / "no-dir" / "x.bin").string()}).status, 1)
      << "the destination is checked before the flash is read";
}

TEST_F(Kvscope, CalibrationBackupIsCheckedBeforeItIsRestored) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  fs::path backup = out_ / "cal.txt", broken = out_ / "broken.txt";
  kvtest::RunResult read = Kvscope_({"cal", "read", backup.string()});
  ASSERT_EQ(read.status, 0) << read.err;
  kvtest::RunResult write = Kvscope_({"cal", "write", backup.string()});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_NE(write.err.find("verified it"), std::string::npos) << write.err;
  std::ifstream in(backup);
  std::ofstream out(broken);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    out << (number == 5 ? "CH1 step 2: 12 x" : line) << "\n";
  }
  out.close();
  kvtest::RunResult refused = Kvscope_({"cal", "write", broken.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("broken.txt:5: expected 'CH1 step 2: ZERO FULL'"), std::string::npos)
      << refused.err;
}

// The man page and the bash completion carry every option --help lists.
TEST_F(Kvscope, ManPageAndCompletionComeFromTheHelpText) {
  kvtest::RunResult man = Kvscope_({"--man"});
  kvtest::RunResult completion = Kvscope_({"--bash-completion"});
  ASSERT_EQ(man.status, 0);
  ASSERT_EQ(completion.status, 0);
  for (const char* command : {"capture", "dds", "flash", "cal", "measure"}) {
    kvtest::RunResult help = Kvscope_({command, "--help"});
    ASSERT_EQ(help.status, 0) << command;
    std::istringstream lines(help.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  --", 0) != 0) continue;
      std::string option = line.substr(4, line.find(' ', 4) - 4);
      ++options;
      std::string troff;  // a hyphen is "\-" in troff
      for (char ch : option) troff += ch == '-' ? std::string("\\-") : std::string(1, ch);
      EXPECT_NE(man.out.find(".B \\-\\-" + troff), std::string::npos) << option;
      EXPECT_NE(completion.out.find("--" + option), std::string::npos) << option;
    }
    EXPECT_GT(options, 0) << command;
  }
  // The sections a reader of a man page looks for beyond the options.
  for (const char* section : {".SH STEPS", ".SH QUANTITIES", ".SH ENVIRONMENT", ".B KV_DEVICE_DIR",
                              ".B KV_USB_IDS", ".B KV_LINK_TIMEOUT_MS", ".SH EXAMPLES"}) {
    EXPECT_NE(man.out.find(section), std::string::npos) << section;
  }
}

// The completion script run by bash: what it offers for a command line
// ending in the word being completed (the last one, maybe empty).
TEST_F(Kvscope, CompletionOffersFileNamesCommandWordsAndOptionValues) {
  kvtest::RunResult completion = Kvscope_({"--bash-completion"});
  ASSERT_EQ(completion.status, 0);
  fs::path script = out_ / "kvscope.bash";
  std::ofstream(script) << completion.out;
  for (const char* name : {"image.bin", "points.csv"}) std::ofstream(out_ / name) << "x";
  struct Case {
    std::vector<std::string> words;
    std::string offered;  // space-separated, in the order bash gives them
  } cases[] = {
      {{"capture", "--format", ""}, "csv npy wav json sr"},
      {{"info", "--format", "j"}, "json"},
      {{"dds", "on", "--shape", "s"}, "sine square sawtooth"},
      {{"flash", ""}, "read write --help --usb --pad"},
      {{"flash", "read", "im"}, "image.bin"},
      {{"cal", "write", "p"}, "points.csv"},
      {{"dds", "on", "--table", "po"}, "points.csv"},
      {{"capture", "--out", "ima"}, "image.bin"},
      {{"capture", "--usb", ""}, ""},
      {{"dds", "--sh"}, "--shape"},
  };
  for (const Case& c : cases) {
    std::string line = "kvscope";
    for (const std::string& word : c.words) line += " '" + word + "'";
    std::string driver = "source '" + script.string() + "' && cd '" + out_.string() +
                         "' && COMP_WORDS=(" + line + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1))" +
                         "; _kvscope; echo \"${COMPREPLY[*]}\"";
    kvtest::RunResult run = kvtest::Run("/bin/bash", {"--norc", "-c", driver});
    ASSERT_EQ(run.status, 0) << line << ": " << run.err;
    EXPECT_EQ(run.out, c.offered + "\n") << line;
  }
}

TEST_F(Kvscope, FlashWriteWhoseInstrumentVanishesExitsWithFailure) {
  fs::path image = out_ / "image.bin";
  {
    std::ofstream file(image, std::ios::binary);
    for (int i = 0; i < 524288; ++i) file.put(static_cast<char>(i * 13));
  }
  kvtest::VanishingFlash instrument(100);
  kvtest::ChildProcess kvscope(KVSCOPE_PROGRAM, {"flash", "write", image.string()});
  EXPECT_TRUE(instrument.VanishAfterPieces());
  std::string err = kvscope.ReadAllStderr();
  EXPECT_EQ(kvscope.Wait(), 1) << err;
  EXPECT_NE(err.find("writing the flash failed"), std::string::npos) << err;
}

TEST_F(Kvscope, FlashVerifyNamesTheFirstPieceThatDiffersAndCountsThem) {
  fs::path image = out_ / "image.bin";
  std::vector<uint8_t> bytes(524288);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  // The backup read (the first 8192 pieces) gives the image; the read-back
  // after the write gives it except pieces 3 and 7, which read erased.
  kvtest::TestDevice device;
  device.Attach(0);
  int piece = 0;
  constexpr int PIECES = 8192;
  device.SetHandler([&](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
    if (!t.IsVendor() || t.Request() != 0xF1) return std::nullopt;
    kvtest::Response read;
    int at = piece % PIECES;
    auto from = bytes.begin() + at * 64;
    bool read_back = piece >= PIECES;
    read.data = read_back && (at == 3 || at == 7) ? std::vector<uint8_t>(64, 0xFF)
                                                  : std::vector<uint8_t>(from, from + 64);
    ++piece;
    return read;
  });
  kvtest::RunResult write = Kvscope_({"flash", "write", image.string()});
  EXPECT_EQ(write.status, 1);
  EXPECT_NE(write.err.find("from piece 3 (byte 192) on; 2 of 8192 pieces differ"),
            std::string::npos)
      << write.err;
}

TEST_F(Kvscope, FailuresSayWhatIsWrongWithTheirExitStatus) {
  char dir[] = "/tmp/kvscope-none-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("KV_DEVICE_DIR", dir, 1);
  std::ofstream(out_ / "plain") << "a file, not a folder";
  std::string through_file = (out_ / "plain").string();
  std::string fifo = (out_ / "fifo").string(), huge = (out_ / "huge").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream sparse(huge); }
  fs::resize_file(huge, 2ull << 30);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"capture"}, 1, "no instrument at USB 0"},
      {{"capture", "--out", through_file + "/cap"}, 1, "cannot create files in " + through_file + ": Not a directory"},
      {{"capture", "--out", "--measure"}, 2, "--out needs a value (PREFIX), not the option --measure"},
      // Inputs that are not regular files, or too large, are refused at once, unread.
      {{"capture", "--profile", fifo}, 2, fifo + " is a FIFO, not a regular file"},
      {{"capture", "--profile", huge}, 2, huge + " has 2147483648 bytes: a profile file holds at most 65536"},
      {{"info", "--usb", "40"}, 2, "--usb must be a whole number from 0 to 31"},
      {{"capture", "--volts", "5"}, 2, "--volts took a step: give --vdiv VOLTS"},
      {{"capture", "--vdiv", "0"}, 2, "--vdiv must be above 0"},
      {{"capture", "--vdiv", "5:1"}, 2, "--vdiv wants CHANNEL:VALUE items with channels 1-4"},
      {{"capture", "--vdiv", "1:0.5,1:2"}, 2, "--vdiv names channel 1 twice"},
      {{"capture", "--vdiv-step", "9"}, 2, "--vdiv-step must be a whole number from 0 to 8"},
      {{"capture", "--vdiv", "1", "--vdiv-step", "5"}, 2, "give one of --vdiv, --vdiv-step, not more"},
      {{"capture", "--tdiv", "2V"}, 2, "--tdiv wants seconds per division such as 500us"},
      {{"capture", "--rate", "2M", "--timebase", "3"}, 2, "give one of --rate, --tdiv, --timebase"},
      {{"capture", "--level", "1.0", "--level-code", "3"}, 2, "give one of --level, --level-code"},
      {{"capture", "--level", "1 V"}, 2, "--level wants volts"},
      {{"capture", "--offset-code", "256"}, 2, "--offset-code must be a whole number from 0 to 255"},
      {{"capture", "--position", "101"}, 2, "--position must lie between 0 and 100 percent"},
      {{"capture", "--roll", "1", "--stdout", "--format", "npy"}, 2, "--stdout streams csv"},
      {{"capture", "--speed", "1"}, 2, "unknown option --speed"},
      {{"flash", "write", (out_ / "missing.bin").string()}, 1, "missing.bin"},
      {{"dds", "loud"}, 2, "usage: kvscope dds on|off"},
      {{"dds", "on", "--frequency", "1", "kHz"}, 2, "'dds on' does not take 'kHz': a value and its unit are one word"},
      {{"dds", "status"}, 2, "the instrument offers no query of its generator"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"info", "--lan", "nohost"}, 2, "--lan wants HOST:PORT"},
      {{"capture", "--roll", "0"}, 2, "--roll wants a number of seconds above 0"},
      {{"capture", "--roll", "-1"}, 2, "--roll wants a number of seconds above 0"},
      {{"capture", "--scan", "0"}, 2, "--scan wants a number of seconds above 0"},
      {{"capture", "--scan", "1", "--roll", "1"}, 2, "either --roll or --scan, not both"},
      {{"capture", "--scan", "1", "--record", "9"}, 2, "--record and --position do not apply"},
      {{"capture", "--roll", "1", "--average", "4"}, 2, "--average does not belong to 'capture --roll or --scan'"},
      {{"info", "--timeout", "-1"}, 2, "--timeout must lie between 0 and 3600"},
      {{"capture", "--out", ""}, 2, "--out must not be empty"},
      {{"capture", "--stdout"}, 2, "--stdout does not belong to 'capture without --roll or --scan'"},
      {{"capture", "--format", "xls"}, 2, "--format wants csv, npy, wav, json or sr"},
      {{"dds", "off", "--frequency", "5"}, 2, "--frequency does not belong to 'dds off'"},
      {{"info", "extra"}, 2, "'info' does not take 'extra'"},
      {{"flash", "read", "x.bin", "--pad"}, 2, "--pad does not belong to 'flash read'"},
      {{"flash", "read", "x.bin", "--lan", "127.0.0.1:5000"}, 2,
       "flash is only reachable over USB (--usb N), not over --lan"},
      {{"--version", "x"}, 2, "--version takes no words"},
      {{"info", "usb:32"}, 2, "give usb:N with N from 0 to 31"},
      {{"info", "tcp:nohost"}, 2, "'tcp:nohost' is not an address: give tcp:HOST:PORT"},
      {{"info", "lan:127.0.0.1:5000/32"}, 2, "a slot of 0 to 31"},
      {{"info", "usb:0", "--usb", "1"}, 2, "name the instrument once"},
      {{"flash", "read", "x.bin", "tcp:127.0.0.1:5025"}, 2,
       "flash is only reachable over USB (usb:N or --usb N), not over tcp:127.0.0.1:5025"},
      {{"net", "get", "tcp:127.0.0.1:1"}, 1, "no instrument at TCP 127.0.0.1:1: nothing answers at"},
      // A host name that does not resolve is named as the reason, not taken for a silent instrument.
      {{"info", "lan:no.such.host.invalid:5000"}, 1,
       "no instrument at LAN no.such.host.invalid:5000: cannot resolve 'no.such.host.invalid' to "
       "an IPv4 address"},
      {{"info", "--lan", "no.such.host.invalid:5000"}, 1,
       "no instrument at LAN no.such.host.invalid:5000: cannot resolve 'no.such.host.invalid'"},
  };
  for (const Case& c : cases) {
    kvtest::RunResult run = Kvscope_(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A device directory open to others is refused, and kvscope says so.
  chmod(dir, 0777);
  kvtest::RunResult refused = Kvscope_({"info"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the device directory is refused: " + std::string(dir) +
                             " is writable by group or others"),
            std::string::npos)
      << refused.err;
  // A symbolic link to a private directory is refused too, and named as the reason.
  chmod(dir, 0700);
  fs::path link = fs::path(dir).string() + "-link";
  fs::create_directory_symlink(dir, link);
  setenv("KV_DEVICE_DIR", link.c_str(), 1);
  kvtest::RunResult linked = Kvscope_({"info"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find(link.string() + " is a symbolic link"), std::string::npos) << linked.err;
  EXPECT_EQ(linked.err.find("no device link in"), std::string::npos) << linked.err;
  fs::remove(link);
  unsetenv("KV_DEVICE_DIR");
  fs::remove_all(dir);
}

}  // namespace
