// The signal generator in hertz and volts, measured back on channel 4 (kvsim
// wires it to the generator), the flash and the calibration table.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

namespace fs = std::filesystem;

class GeneratorTest : public ::testing::Test {
 protected:
  kvtest::KvsimProcess sim_{KVSIM_PROGRAM};
  Handle h_ = Open("usb:0");
};

TEST_F(GeneratorTest, ShapePlaysWhatItReportsOnChannel4) {
  double played = 0;
  ASSERT_EQ(kv_dds_shape(h_.get(), KV_DDS_SINE, 1000, 1.0, &played), KV_OK) << kv_last_error(h_.get());
  EXPECT_NEAR(played, 1000, 1);
  kv_settings s = Defaults();
  for (auto& c : s.channel) c.enabled = 0;
  s.channel[3] = {1, 0.5, 0};
  s.trigger_source = 3;
  s.sample_rate_hz = 1e6;
  ASSERT_EQ(kv_set_settings(h_.get(), &s, nullptr), KV_OK) << kv_last_error(h_.get());
  kv_record* raw = nullptr;
  ASSERT_EQ(kv_capture(h_.get(), &raw), KV_OK) << kv_last_error(h_.get());
  Record r(raw);
  kv_measurements m{};
  m.size = sizeof m;
  ASSERT_EQ(kv_measure(r.get(), 3, &m), KV_OK);
  EXPECT_NEAR(m.frequency_hz, played, played * 0.01);
  EXPECT_NEAR(m.vpp, 2.0, 0.1);  // 1 V peak
  EXPECT_FALSE(m.over_range);
}

// A caller's table is one period, played at the frequency asked whatever its
// length: channel 4 measures that frequency.
TEST_F(GeneratorTest, TablePlaysOnePeriodAtTheFrequencyAsked) {
  kv_settings s = Defaults();
  for (auto& c : s.channel) c.enabled = 0;
  s.channel[3] = {1, 0.5, 0};
  s.trigger_source = 3;
  s.sample_rate_hz = 1e6;
  ASSERT_EQ(kv_set_settings(h_.get(), &s, nullptr), KV_OK) << kv_last_error(h_.get());
  for (size_t length : {size_t{3}, size_t{128}, size_t{1024}}) {
    std::vector<uint16_t> table(length);
    for (size_t i = 0; i < length; ++i) table[i] = i < (length + 1) / 2 ? 3000 : 1096;
    double played = 0;
    ASSERT_EQ(kv_dds_table(h_.get(), table.data(), length, 1000, &played), KV_OK) << length;
    EXPECT_NEAR(played, 1000, 1) << length;
    kv_record* raw = nullptr;
    ASSERT_EQ(kv_capture(h_.get(), &raw), KV_OK) << kv_last_error(h_.get());
    Record r(raw);
    kv_measurements m{};
    m.size = sizeof m;
    ASSERT_EQ(kv_measure(r.get(), 3, &m), KV_OK);
    EXPECT_NEAR(m.frequency_hz, 1000, 10) << length;
  }
}

TEST_F(GeneratorTest, LimitsAreTheSameAsKvscopes) {
  struct Case {
    int shape;
    double hz;
    double volts;
    int status;
  };
  const Case CASES[] = {
      {KV_DDS_SINE, 0, 1, KV_ERR_RANGE},        {KV_DDS_SINE, 1e9, 1, KV_ERR_RANGE},
      {KV_DDS_SINE, NAN, 1, KV_ERR_RANGE},      {KV_DDS_SINE, 1000, 2.6, KV_ERR_RANGE},
      {KV_DDS_SINE, 1000, -0.1, KV_ERR_RANGE},  {7, 1000, 1, KV_ERR_ARGUMENT},
      {KV_DDS_SQUARE, 1, 2.5, KV_OK},           {KV_DDS_SAWTOOTH, 100e6, 0, KV_OK},
  };
  for (const Case& c : CASES) {
    double played = -1;
    EXPECT_EQ(kv_dds_shape(h_.get(), c.shape, c.hz, c.volts, &played), c.status) << c.hz << " " << c.volts;
    if (c.status != KV_OK) {
      EXPECT_EQ(played, -1) << "written on failure";
    }
  }
  std::vector<uint16_t> table = {0, 4095, 2048};
  double played = 0;
  ASSERT_EQ(kv_dds_table(h_.get(), table.data(), table.size(), 1000, &played), KV_OK);
  EXPECT_GT(played, 0);
  table[1] = 4096;
  EXPECT_EQ(kv_dds_table(h_.get(), table.data(), table.size(), 1000, &played), KV_ERR_RANGE);
  EXPECT_EQ(kv_dds_table(h_.get(), table.data(), 0, 1000, &played), KV_ERR_RANGE);
  EXPECT_EQ(kv_dds_output(h_.get(), 0), KV_OK);
}

struct Phases {
  std::vector<int> seen;
};

void Note(void* user, int phase, double) {
  auto* p = static_cast<Phases*>(user);
  if (p->seen.empty() || p->seen.back() != phase) p->seen.push_back(phase);
}

TEST_F(GeneratorTest, FlashRoundTripZeroFillsAShortImage) {
  std::vector<uint8_t> image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  Phases phases;
  ASSERT_EQ(kv_flash_write(h_.get(), image.data(), image.size(), Note, &phases), KV_OK) << kv_last_error(h_.get());
  EXPECT_EQ(phases.seen, (std::vector<int>{KV_PHASE_WRITE, KV_PHASE_READ, KV_PHASE_VERIFY}));
  // Verifying the short image compares the zero fill behind it too.
  uint32_t differing = 99;
  EXPECT_EQ(kv_flash_verify(h_.get(), image.data(), image.size(), &differing, nullptr, nullptr), KV_OK);
  EXPECT_EQ(differing, 0u);
  image[700] ^= 1;  // piece 10
  EXPECT_EQ(kv_flash_verify(h_.get(), image.data(), image.size(), &differing, nullptr, nullptr), KV_ERR_DATA);
  EXPECT_EQ(differing, 1u);
  EXPECT_NE(std::string(kv_last_error(h_.get())).find("from piece 10"), std::string::npos);
  EXPECT_EQ(kv_flash_write(h_.get(), image.data(), 0, nullptr, nullptr), KV_ERR_RANGE);
  EXPECT_EQ(kv_flash_write(h_.get(), image.data(), KV_FLASH_SIZE + 1, nullptr, nullptr), KV_ERR_RANGE);
}

// A write cut off half-way says so and how to recover.
TEST(GeneratorFlash, InterruptedWriteSaysHowToRecover) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--flash-write-delay", "200"});
  Handle h = Open("usb:0");
  ASSERT_TRUE(h);
  std::vector<uint8_t> image(KV_FLASH_SIZE, 0x5A);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sim.Kill();
  });
  int status = kv_flash_write(h.get(), image.data(), image.size(), nullptr, nullptr);
  killer.join();
  EXPECT_NE(status, KV_OK);
  std::string detail = kv_last_error(h.get());
  EXPECT_NE(detail.find("write the image again, or restore a backup"), std::string::npos) << detail;
}

TEST(GeneratorFlash, FlashIsUsbOnly) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  Handle h = Open(AddressOf(Link::LAN, sim));
  ASSERT_TRUE(h);
  std::vector<uint8_t> image(KV_FLASH_SIZE);
  EXPECT_EQ(kv_flash_read(h.get(), image.data(), nullptr, nullptr), KV_ERR_UNSUPPORTED);
  EXPECT_NE(std::string(kv_last_error(h.get())).find("the flash is not reachable over lan"), std::string::npos);
}

TEST_F(GeneratorTest, CalibrationBackupAndRestore) {
  fs::path file = sim_.directory() + "/cal.txt";
  uint16_t before[KV_CALIBRATION_VALUES];
  ASSERT_EQ(kv_calibration_read(h_.get(), before), KV_OK);
  ASSERT_EQ(kv_calibration_backup(h_.get(), file.c_str()), KV_OK) << kv_last_error(h_.get());
  uint16_t changed[KV_CALIBRATION_VALUES];
  std::copy(before, before + KV_CALIBRATION_VALUES, changed);
  changed[0] ^= 0x10;
  ASSERT_EQ(kv_calibration_write(h_.get(), changed), KV_OK);
  ASSERT_EQ(kv_calibration_restore(h_.get(), file.c_str()), KV_OK) << kv_last_error(h_.get());
  uint16_t after[KV_CALIBRATION_VALUES];
  ASSERT_EQ(kv_calibration_read(h_.get(), after), KV_OK);
  EXPECT_TRUE(std::equal(before, before + KV_CALIBRATION_VALUES, after));
}

// A backup that is not whole is refused with the line, before anything is
// written: cut short by a few bytes (its last value would read smaller), a
// missing line, a FIFO (which would block the read), a huge file (refused by
// its size, unread).
TEST_F(GeneratorTest, CalibrationRestoreRefusesFilesThatAreNotWhole) {
  fs::path good = sim_.directory() + "/cal.txt";
  ASSERT_EQ(kv_calibration_backup(h_.get(), good.c_str()), KV_OK) << kv_last_error(h_.get());
  std::ifstream in(good, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  uint16_t before[KV_CALIBRATION_VALUES];
  ASSERT_EQ(kv_calibration_read(h_.get(), before), KV_OK);
  fs::path bad = sim_.directory() + "/bad.txt";
  struct Case {
    const char* what;
    void (*make)(const fs::path& bad, const std::string& text);
    const char* says;
  };
  const Case CASES[] = {
      {"cut by 2", [](const fs::path& p, const std::string& t) { std::ofstream(p) << t.substr(0, t.size() - 2); },
       ":38: 'CH4 step 8: "},
      {"cut by 3", [](const fs::path& p, const std::string& t) { std::ofstream(p) << t.substr(0, t.size() - 3); },
       "has no line end: the file is cut short"},
      {"cut by 4", [](const fs::path& p, const std::string& t) { std::ofstream(p) << t.substr(0, t.size() - 4); },
       "has no line end"},
      {"one line", [](const fs::path& p, const std::string&) { std::ofstream(p) << "# kvscope calibration table\nCH1 step 0: 1 2\n"; },
       "holds 1 of 36 lines"},
      {"FIFO", [](const fs::path& p, const std::string&) { mkfifo(p.c_str(), 0600); },
       "is a FIFO, not a regular file"},
      {"2 GiB", [](const fs::path& p, const std::string&) { { std::ofstream f(p); } fs::resize_file(p, 2ull << 30); },
       "has 2147483648 bytes: a calibration file holds at most 65536"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    fs::remove(bad);
    c.make(bad, text);
    EXPECT_EQ(kv_calibration_restore(h_.get(), bad.c_str()), KV_ERR_ARGUMENT);
    EXPECT_NE(std::string(kv_last_error(h_.get())).find(c.says), std::string::npos) << kv_last_error(h_.get());
    uint16_t after[KV_CALIBRATION_VALUES];
    ASSERT_EQ(kv_calibration_read(h_.get(), after), KV_OK);
    EXPECT_TRUE(std::equal(before, before + KV_CALIBRATION_VALUES, after)) << "nothing was written";
  }
}

}  // namespace
}  // namespace layertest
