// Saved records read back: every format the writers write gives the same
// volts and time axis again (CSV and JSON also the codes and settings), and
// files that are not saved records are refused with their line and reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

namespace fs = std::filesystem;
using analysistest::Record;

constexpr uint64_t LENGTH = 1000;

class LoadTest : public ::testing::Test {
 protected:
  fs::path dir_ = fs::temp_directory_path() /
                 (std::string("kv_load_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  // Converter codes of a sine on CH1 (probe x10) and a ramp on CH3 (offset).
  static Record Original() {
    kv_record_info info{};
    info.size = sizeof info;
    info.length = LENGTH;
    info.channel_mask = 0x5;
    info.sample_rate_hz = 2e6;
    info.seconds_per_div = LENGTH / 2e6 / 10;
    info.codes_per_div = 25;
    info.midscale_code = 128;
    info.volts_per_div[0] = 5;
    info.volts_per_div[2] = 0.2;
    info.offset_v[2] = 0.4;
    info.probe[0] = 10;
    info.trigger_index = 300;
    info.trigger_level_v = 1.5;
    info.trigger_edge = KV_EDGE_FALLING;
    std::vector<uint16_t> a(LENGTH), b(LENGTH);
    for (uint64_t i = 0; i < LENGTH; ++i) {
      a[i] = static_cast<uint16_t>(std::lround(128 + 90 * std::sin(2 * std::numbers::pi * i / 100.0)));
      b[i] = static_cast<uint16_t>(i % 256);
    }
    const uint16_t* codes[KV_CHANNELS] = {a.data(), nullptr, b.data(), nullptr};
    kv_record* r = nullptr;
    EXPECT_EQ(kv_record_create(&info, codes, &r), KV_OK);
    return Record(r);
  }

  Record Load(const fs::path& path) {
    kv_record* r = nullptr;
    EXPECT_EQ(kv_record_load(path.string().c_str(), &r), KV_OK) << kv_last_error(nullptr);
    return Record(r);
  }

  // Saves `original` in every format that reads back and checks what the load gives.
  void ExpectEveryFormatReadsBack(const kv_record* original, bool computed);

  fs::path Write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

kv_record_info Info(const kv_record* r) {
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(r, &info);
  return info;
}

template <typename T, typename F>
std::vector<T> Column(const kv_record* r, F read) {
  std::vector<T> v(LENGTH);
  EXPECT_EQ(read(r, v.data()), KV_OK);
  return v;
}

// A math channel of the original's: volts exact in memory, off its codes.
Record MathOf(const kv_record* original, int op, double gain) {
  kv_math math{};
  math.size = sizeof math;
  kv_math_init(&math);
  math.op = op;
  math.a = 0;
  math.b = 2;
  math.gain = gain;
  math.offset_v = 0.05;
  kv_record* out = nullptr;
  EXPECT_EQ(kv_record_math(original, &math, &out), KV_OK) << kv_last_error(nullptr);
  return Record(out);
}

TEST_F(LoadTest, EveryFormatReadsBackEqual) {
  Record plain = Original();
  struct Kind {
    const char* name;
    Record record;
    bool computed;  // volts off the codes: raw files, which hold codes, cannot keep them
  } kinds[] = {
      {"plain", Original(), false},
      {"0.37 x CH1 + 0.05", MathOf(plain.get(), KV_MATH_SCALE, 0.37), true},
      {"CH1 x CH3 in V^2", MathOf(plain.get(), KV_MATH_MULTIPLY, 1), true},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ExpectEveryFormatReadsBack(kind.record.get(), kind.computed);
  }
}

void LoadTest::ExpectEveryFormatReadsBack(const kv_record* original, bool computed) {
  struct Case {
    const char* name;
    int format;
    uint32_t flags;
    bool settings;  // the file carries codes and settings
  } cases[] = {
      {"r.csv", KV_FORMAT_CSV, 0, true},           {"r.json", KV_FORMAT_JSON, 0, true},
      {"raw.csv", KV_FORMAT_CSV, KV_SAVE_RAW, true}, {"raw.json", KV_FORMAT_JSON, KV_SAVE_RAW, true},
      {"r.npy", KV_FORMAT_NPY, 0, false},          {"r.sr", KV_FORMAT_SR, 0, false},
  };
  const kv_record_info want = Info(original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = dir_ / c.name;
    ASSERT_EQ(kv_record_save(original, path.string().c_str(), c.format, c.flags), KV_OK);
    Record back = Load(path);
    ASSERT_TRUE(back);
    kv_record_info got = Info(back.get());
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.channel_mask, want.channel_mask);
    EXPECT_NEAR(got.sample_rate_hz, want.sample_rate_hz, 1e-6 * want.sample_rate_hz);
    if (c.settings) {
      EXPECT_EQ(got.squared_mask, want.squared_mask);
    }
    for (int ch = 0; ch < KV_CHANNELS; ++ch) {
      if (((want.channel_mask >> ch) & 1u) == 0) continue;
      auto volts = [ch](const kv_record* r, float* out) { return kv_record_volts(r, ch, 0, LENGTH, out); };
      if (!(computed && (c.flags & KV_SAVE_RAW))) {
        EXPECT_EQ(Column<float>(back.get(), volts), Column<float>(original, volts)) << ch;
      }
      if (!c.settings) continue;
      auto codes = [ch](const kv_record* r, uint16_t* out) { return kv_record_codes(r, ch, 0, LENGTH, out); };
      EXPECT_EQ(Column<uint16_t>(back.get(), codes), Column<uint16_t>(original, codes)) << ch;
      EXPECT_DOUBLE_EQ(got.volts_per_div[ch], want.volts_per_div[ch]);
      EXPECT_DOUBLE_EQ(got.offset_v[ch], want.offset_v[ch]);
      EXPECT_DOUBLE_EQ(got.probe[ch], want.probe[ch]);
    }
    if (c.format == KV_FORMAT_SR) continue;  // a session's time runs from its first sample
    auto time = [](const kv_record* r, double* out) { return kv_record_time(r, 0, LENGTH, out); };
    std::vector<double> t_back = Column<double>(back.get(), time), t_want = Column<double>(original, time);
    for (size_t i = 0; i < LENGTH; i += 97) EXPECT_NEAR(t_back[i], t_want[i], 1e-12) << i;
    if (!c.settings) continue;
    EXPECT_EQ(got.trigger_index, want.trigger_index);
    EXPECT_EQ(got.trigger_edge, want.trigger_edge);
    EXPECT_DOUBLE_EQ(got.trigger_level_v, want.trigger_level_v);
    EXPECT_DOUBLE_EQ(got.seconds_per_div, want.seconds_per_div);
  }
}

TEST_F(LoadTest, OtherFilesAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
  } cases[] = {
      {"empty.csv", "", KV_ERR_DATA, "line 1: no header line"},
      {"words.txt", "hello\nworld\n", KV_ERR_DATA, "line 1: the first line names no time_s column"},
      {"bad.csv", "time_s,CH1_V\n0,1\n# a note: x\n1e-6,abc\n", KV_ERR_DATA, "line 4: 'abc' is not a number"},
      {"wide.csv", "time_s,CH1_V\n0,1,2\n", KV_ERR_DATA, "line 2: 3 values where the header names 2"},
      {"column.csv", "time_s,CH9_V\n0,1\n1e-6,2\n", KV_ERR_DATA, "column 'CH9_V' is not a channel"},
      {"cut.json", "{\"metadata\":{\"sample_rate_hz\":1},\n\"columns\":[\"time_s\",\"CH1_V\"],\n\"samples\":[[0,1],\n[1,",
       KV_ERR_DATA, "line 4: a value expected (the file ends early)"},
      {"word.json", "{\"columns\":[\"time_s\",\"CH1_V\"],\n\"samples\":[[0,x]]}", KV_ERR_DATA, "line 2: 'x' is not a number"},
      {"bad.npy", std::string("\x93NUMPY\x01\x00\x10\x00{'descr': 'f8'}", 26), KV_ERR_DATA, "header: no structured array"},
      {"codes.csv", "time_s,CH1_code\n# CH1_volts_per_div_V: 0.5\n0,12\n1e-6,-1.5\n", KV_ERR_DATA, "sample 1 of CH1_code is not a code 0 to 255"},
      {"unscaled.csv", "time_s,CH1_code\n0,12\n1e-6,13\n", KV_ERR_DATA, "CH1_code holds codes but the file names no volts per division"},
      {"packed.sr", std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(30, '\0'), KV_ERR_DATA,
       "header: a compressed entry"},
      {"sound.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), KV_ERR_DATA, "a WAV file keeps no settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv_record* r = nullptr;
    EXPECT_EQ(kv_record_load(Write(c.name, c.bytes).string().c_str(), &r), c.status);
    EXPECT_EQ(r, nullptr);
    std::string detail = kv_last_error(nullptr);
    EXPECT_NE(detail.find(c.says), std::string::npos) << detail;
    EXPECT_NE(detail.find(c.name), std::string::npos) << detail;
  }
  kv_record* r = nullptr;
  // npy and sigrok sessions of codes have nowhere to keep the scales: refused,
  // never read as volts.
  for (auto [name, format] : {std::pair{"codes.npy", KV_FORMAT_NPY}, std::pair{"codes.sr", KV_FORMAT_SR}}) {
    SCOPED_TRACE(name);
    fs::path codes = dir_ / name;
    ASSERT_EQ(kv_record_save(Original().get(), codes.string().c_str(), format, KV_SAVE_RAW), KV_OK);
    EXPECT_EQ(kv_record_load(codes.string().c_str(), &r), KV_ERR_DATA);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(std::string(kv_last_error(nullptr)).find("no volts per division"), std::string::npos);
  }
  EXPECT_EQ(kv_record_load((dir_ / "missing.csv").string().c_str(), &r), KV_ERR_IO);
  EXPECT_EQ(kv_record_load(dir_.string().c_str(), &r), KV_ERR_IO) << "a folder";
}

}  // namespace
