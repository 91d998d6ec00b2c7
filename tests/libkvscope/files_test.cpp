// Files the layer writes and reads without an instrument: every format from
// one small record, how temporary files are made, what a failed write says,
// and the generator's table files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kvscope-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // CH1 at 1 V/div reaching both converter ends, CH3 at 0.5 V/div with an
  // offset of +0.2 V (its 0 V at code 138), 1 MS/s, time 0 at sample 2.
  Record MakeRecord() {
    kv_record_info info{};
    info.size = sizeof info;
    info.length = CODES_1.size();
    info.channel_mask = 0x5;
    info.sample_rate_hz = 1e6;
    info.volts_per_div[0] = 1;
    info.volts_per_div[2] = 0.5;
    info.offset_v[2] = 0.2;
    info.trigger_index = 2;
    info.codes_per_div = 25;
    info.midscale_code = 128;
    const uint16_t* codes[4] = {CODES_1.data(), nullptr, CODES_3.data(), nullptr};
    kv_record* r = nullptr;
    EXPECT_EQ(kv_record_create(&info, codes, &r), KV_OK) << kv_last_error(nullptr);
    return Record(r);
  }

  static constexpr std::array<uint16_t, 5> CODES_1 = {128, 153, 178, 0, 255};
  static constexpr std::array<uint16_t, 5> CODES_3 = {138, 148, 113, 128, 163};
  // The volts of those codes.
  static constexpr std::array<double, 5> VOLTS_1 = {0, 1, 2, -5.12, 5.08};
  static constexpr std::array<double, 5> VOLTS_3 = {0, 0.2, -0.5, -0.2, 0.5};
  fs::path dir_;
};

TEST_F(FilesTest, RecordCarriesVoltsTimeAndOverRange) {
  Record r = MakeRecord();
  kv_record_info info = InfoOf(r.get());
  EXPECT_EQ(info.over_range_mask, 0x1u);
  std::vector<double> v(5), t(5);
  ASSERT_EQ(kv_record_volts_f64(r.get(), 2, 0, 5, v.data()), KV_OK);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(v[i], VOLTS_3[i], 1e-12) << i;
  ASSERT_EQ(kv_record_time(r.get(), 0, 5, t.data()), KV_OK);
  EXPECT_DOUBLE_EQ(t[0], -2e-6);
  EXPECT_DOUBLE_EQ(t[2], 0);
  kv_measurements m{};
  m.size = sizeof m;
  ASSERT_EQ(kv_measure(r.get(), 0, &m), KV_OK);
  EXPECT_TRUE(m.over_range);
  EXPECT_DOUBLE_EQ(m.vpp, 10.2);
}

// The over-range is found on the way when a whole channel is converted, so
// what was converted before the info is asked for must not change it.
TEST_F(FilesTest, OverRangeIsTheSameWhateverWasConvertedFirst) {
  struct Conversion {
    int channel;
    uint64_t first, count;
  };
  struct Case {
    const char* name;
    std::vector<Conversion> conversions;
  } cases[] = {
      {"nothing", {}},
      {"the over-range channel whole", {{0, 0, 5}}},
      {"the over-range channel up to its ends", {{0, 0, 3}}},
      {"its ends alone, then the rest", {{0, 3, 2}, {0, 0, 3}}},
      {"the other channel whole", {{2, 0, 5}}},
  };
  for (const Case& c : cases) {
    Record r = MakeRecord();
    std::vector<float> volts(5);
    for (const Conversion& k : c.conversions) {
      ASSERT_EQ(kv_record_volts(r.get(), k.channel, k.first, k.count, volts.data()), KV_OK) << c.name;
    }
    EXPECT_EQ(InfoOf(r.get()).over_range_mask, 0x1u) << c.name;
  }
}

TEST_F(FilesTest, CsvNamesUnitsScalesAndOverRange) {
  Record r = MakeRecord();
  fs::path path = dir_ / "capture.csv";
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_CSV, 0), KV_OK) << kv_last_error(nullptr);
  std::string text = ReadAll(path);
  // The column line first (readers take the first line as the names), the
  // metadata as comments with the unit in the key, then the rows.
  EXPECT_EQ(text.rfind("time_s,CH1_V,CH3_V\n# kvscope capture\n", 0), 0u) << text;
  for (const char* line : {"# CH1_volts_per_div_V: 1\n", "# CH3_volts_per_div_V: 0.5\n", "# CH3_offset_V: 0.2\n",
                           "# CH3_zero_code: 138\n", "# sample_rate_hz: 1000000\n", "# samples_per_channel: 5\n",
                           "# trigger_index: 2\n", "# over_range: CH1 (reached the converter's ends"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_NE(text.find("\n-2e-06,0,0\n-1e-06,1,0.2\n0,2,-0.5\n"), std::string::npos) << text;
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_CSV, KV_SAVE_RAW), KV_OK);
  text = ReadAll(path);
  EXPECT_EQ(text.rfind("time_s,CH1_code,CH3_code\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n-2e-06,128,138\n"), std::string::npos) << text;
}

// numpy reads every format's columns by the same names and the CSV's
// metadata lines as comments.
TEST_F(FilesTest, NumpyReadsTheSameColumnNamesFromCsvAndNpy) {
  Record r = MakeRecord();
  fs::path csv = dir_ / "capture.csv", npy = dir_ / "capture.npy";
  ASSERT_EQ(kv_record_save(r.get(), csv.c_str(), KV_FORMAT_CSV, 0), KV_OK);
  ASSERT_EQ(kv_record_save(r.get(), npy.c_str(), KV_FORMAT_NPY, 0), KV_OK);
  std::string out = RunCommand("/usr/bin/python3 -c \"import numpy; "
                               "a = numpy.genfromtxt('" + csv.string() + "', names=True, comments='#', delimiter=','); "
                               "b = numpy.load('" + npy.string() + "'); "
                               "print(a.dtype.names == b.dtype.names, a.dtype.names, len(a), "
                               "float(a['CH3_V'][2]), float(b['CH3_V'][2]))\" 2>&1");
  EXPECT_EQ(out, "True ('time_s', 'CH1_V', 'CH3_V') 5 -0.5 -0.5\n");
}

TEST_F(FilesTest, NpyHoldsTimeAndFloatVolts) {
  Record r = MakeRecord();
  fs::path path = dir_ / "capture.npy";
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_NPY, 0), KV_OK);
  std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 256u + 5 * 16);
  EXPECT_NE(bytes.find("('time_s', '<f8'), ('CH1_V', '<f4'), ('CH3_V', '<f4')], 'fortran_order': False, 'shape': (5,)"),
            std::string::npos);
  for (size_t i = 0; i < 5; ++i) {
    double t;
    float v1, v3;
    std::memcpy(&t, &bytes[256 + i * 16], 8);
    std::memcpy(&v1, &bytes[256 + i * 16 + 8], 4);
    std::memcpy(&v3, &bytes[256 + i * 16 + 12], 4);
    EXPECT_DOUBLE_EQ(t, (static_cast<double>(i) - 2) * 1e-6);
    EXPECT_FLOAT_EQ(v1, static_cast<float>(VOLTS_1[i]));
    EXPECT_FLOAT_EQ(v3, static_cast<float>(VOLTS_3[i]));
  }
}

TEST_F(FilesTest, WavIsEightBitPcmAtTheSampleRate) {
  Record r = MakeRecord();
  fs::path path = dir_ / "capture.wav";
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_WAV, 0), KV_OK);
  std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 44u + 10);
  uint32_t rate;
  std::memcpy(&rate, &bytes[24], 4);
  EXPECT_EQ(rate, 1000000u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[44]), 128);  // CH1, then CH3, per sample
  EXPECT_EQ(static_cast<uint8_t>(bytes[45]), 138);
  EXPECT_EQ(static_cast<uint8_t>(bytes[50]), 0);
}

TEST_F(FilesTest, JsonHoldsMetadataColumnsAndSamples) {
  Record r = MakeRecord();
  fs::path path = dir_ / "capture.json";
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_JSON, 0), KV_OK);
  std::string text = ReadAll(path);
  EXPECT_NE(text.find("\"columns\":[\"time_s\",\"CH1_V\",\"CH3_V\"]"), std::string::npos) << text;
  for (const char* field : {"\"sample_rate_hz\":1000000,", "\"CH3_offset_V\":0.2,", "\"trigger_index\":2,",
                            "\"trigger_forced\":false,", "\"trigger_source\":\"CH1\","}) {
    EXPECT_NE(text.find(field), std::string::npos) << field << text;
  }
  EXPECT_NE(text.find("[-2e-06,0,0],\n[-1e-06,1,0.2]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"samples_per_channel\":5,\"over_range\":[\"CH1\"]}"), std::string::npos) << text;
}

// Debian's sigrok-cli opens the session file and prints the same volts.
TEST_F(FilesTest, SigrokCliReadsTheSameVolts) {
  Record r = MakeRecord();
  fs::path path = dir_ / "capture.sr";
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_SR, 0), KV_OK);
  std::string csv = RunCommand("sigrok-cli -i " + path.string() + " -O csv 2>&1");
  std::vector<std::pair<double, double>> rows;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    double a, b;
    char comma;
    std::istringstream row(line);
    if (row >> a >> comma >> b && comma == ',') rows.emplace_back(a, b);
  }
  ASSERT_EQ(rows.size(), 5u) << csv;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(rows[i].first, VOLTS_1[i], 0.005) << csv;
    EXPECT_NEAR(rows[i].second, VOLTS_3[i], 0.005) << csv;
  }
  EXPECT_NE(csv.find("Samplerate: 1 MHz"), std::string::npos) << csv;
}

// A link planted where the temporary file of a write used to be named is
// never followed: the file it points at keeps its contents.
TEST_F(FilesTest, TemporaryFilesAreCreatedExclusively) {
  Record r = MakeRecord();
  fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  fs::path path = dir_ / "capture.csv";
  for (int pid = getpid() - 2; pid <= getpid() + 2; ++pid) {
    fs::create_symlink(victim, dir_ / ("capture.csv.tmp-" + std::to_string(pid)));
  }
  ASSERT_EQ(kv_record_save(r.get(), path.c_str(), KV_FORMAT_CSV, 0), KV_OK) << kv_last_error(nullptr);
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_NE(ReadAll(path).find("time_s"), std::string::npos);
  size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) leftovers += entry.path().filename().string().find(".tmp-") != std::string::npos && !fs::is_symlink(entry.symlink_status());
  EXPECT_EQ(leftovers, 0u);
}

// A failed save names the system's reason and leaves no file behind.
TEST_F(FilesTest, FailedSavesSayWhatTheSystemSaid) {
  Record r = MakeRecord();
  std::ofstream(dir_ / "ok1.csv") << "x";
  struct Case {
    fs::path path;
    const char* reason;
  };
  const Case CASES[] = {
      {dir_ / "ok1.csv" / "cap.csv", "Not a directory"},
      {dir_ / "missing" / "cap.csv", "No such file or directory"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kv_record_save(r.get(), c.path.c_str(), KV_FORMAT_CSV, 0), KV_ERR_IO);
    EXPECT_NE(std::string(kv_last_error(nullptr)).find(c.reason), std::string::npos) << kv_last_error(nullptr);
  }
  EXPECT_EQ(ReadAll(dir_ / "ok1.csv"), "x");
}

TEST_F(FilesTest, FormatNamesAndExtensions) {
  struct Case {
    const char* name;
    int status;
    int format;
  };
  const Case CASES[] = {{"csv", KV_OK, KV_FORMAT_CSV},  {"capture.NPY", KV_OK, KV_FORMAT_NPY},
                        {"wav", KV_OK, KV_FORMAT_WAV},  {"a.b.json", KV_OK, KV_FORMAT_JSON},
                        {"x.sr", KV_OK, KV_FORMAT_SR},  {"png", KV_ERR_ARGUMENT, -1},
                        {"", KV_ERR_ARGUMENT, -1}};
  for (const Case& c : CASES) {
    int format = -1;
    EXPECT_EQ(kv_format_from_name(c.name, &format), c.status) << c.name;
    EXPECT_EQ(format, c.format) << c.name;
  }
}

// A stream written as it arrives: two appends, the count in the header,
// over-range found in the samples.
TEST_F(FilesTest, WriterAppendsChunksAndCommits) {
  kv_record_info info = InfoOf(MakeRecord().get());
  info.streamed = 1;
  info.trigger_index = 0;
  fs::path path = dir_ / "roll.npy";
  kv_writer* w = nullptr;
  ASSERT_EQ(kv_writer_open(path.c_str(), KV_FORMAT_NPY, 0, &info, &w), KV_OK);
  const uint16_t* codes[4] = {CODES_1.data(), nullptr, CODES_3.data(), nullptr};
  ASSERT_EQ(kv_writer_append(w, codes, 5), KV_OK);
  ASSERT_EQ(kv_writer_append(w, codes, 3), KV_OK);
  EXPECT_FALSE(fs::exists(path));  // not there until committed
  ASSERT_EQ(kv_writer_commit(w), KV_OK);
  EXPECT_EQ(fs::file_size(path), 256u + 8 * 16);
  EXPECT_NE(ReadAll(path).find("'shape': (8,)"), std::string::npos);

  fs::path dropped = dir_ / "dropped.csv";
  ASSERT_EQ(kv_writer_open(dropped.c_str(), KV_FORMAT_CSV, 0, &info, &w), KV_OK);
  kv_writer_discard(w);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"roll.npy"});  // nothing of the dropped file
}

// What a write callback was handed, piece by piece; from the call numbered
// `refuse_at` (1 is the first) on it refuses.
struct Collected {
  std::vector<std::string> pieces;
  int calls = 0;
  int refuse_at = 0;
};

int Collect(void* user, const void* data, size_t size) {
  auto* c = static_cast<Collected*>(user);
  ++c->calls;
  if (c->refuse_at != 0 && c->calls >= c->refuse_at) return 1;
  c->pieces.emplace_back(static_cast<const char*>(data), size);
  return 0;
}

// The callback gets the very bytes the file gets, the header, each append
// with samples and the end each in one piece, so a pipe reader has every
// chunk as soon as it is appended.
TEST_F(FilesTest, CallbackWriterGivesTheFileWritersBytes) {
  kv_record_info info = InfoOf(MakeRecord().get());
  info.streamed = 1;
  info.trigger_index = 0;
  struct Case {
    int format;
    uint32_t flags;
  };
  const Case CASES[] = {{KV_FORMAT_CSV, 0}, {KV_FORMAT_CSV, KV_SAVE_RAW}, {KV_FORMAT_JSON, 0}};
  const uint16_t* codes[4] = {CODES_1.data(), nullptr, CODES_3.data(), nullptr};
  const size_t APPENDS[] = {3, 0, 5};
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " flags " << c.flags);
    fs::path path = dir_ / "stream";
    kv_writer* file = nullptr;
    kv_writer* callback = nullptr;
    Collected got;
    ASSERT_EQ(kv_writer_open(path.c_str(), c.format, c.flags, &info, &file), KV_OK);
    ASSERT_EQ(kv_writer_open_callback(c.format, c.flags, &info, Collect, &got, &callback), KV_OK)
        << kv_last_error(nullptr);
    for (size_t count : APPENDS) {
      ASSERT_EQ(kv_writer_append(file, codes, count), KV_OK);
      ASSERT_EQ(kv_writer_append(callback, codes, count), KV_OK);
    }
    ASSERT_EQ(kv_writer_commit(file), KV_OK);
    ASSERT_EQ(kv_writer_commit(callback), KV_OK);
    std::string whole;
    for (const std::string& piece : got.pieces) whole += piece;
    EXPECT_EQ(whole, ReadAll(path));
    EXPECT_EQ(got.pieces.size(), 4u) << "header, two appends with samples, end";
    EXPECT_NE(got.pieces[1].find('\n'), std::string::npos) << "the first append's rows came with it";
  }
}

// A long append reaches the reader in bounded pieces of whole rows, not as
// one text of the whole record; a stream's file ends with the count it
// holds and carries no trigger or record-length lines.
TEST_F(FilesTest, StreamsArriveInPiecesAndStateTheirLengthAtTheEnd) {
  kv_record_info info = InfoOf(MakeRecord().get());
  info.streamed = 1;
  info.trigger_index = 0;
  constexpr size_t LONG = 20000;
  std::vector<uint16_t> ones(LONG, 153), threes(LONG, 148);
  const uint16_t* codes[4] = {ones.data(), nullptr, threes.data(), nullptr};
  struct Case {
    int format;
    char row_mark;  // one per row
    const char* end;
  };
  const Case CASES[] = {{KV_FORMAT_CSV, '\n', "\n# samples_per_channel: 20003\n# over_range: none\n"},
                        {KV_FORMAT_JSON, '[', "\"samples_per_channel\":20003,\"over_range\":[]}\n"}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    Collected got;
    kv_writer* w = nullptr;
    ASSERT_EQ(kv_writer_open_callback(c.format, 0, &info, Collect, &got, &w), KV_OK);
    ASSERT_EQ(kv_writer_append(w, codes, LONG), KV_OK);
    ASSERT_EQ(kv_writer_append(w, codes, 3), KV_OK);
    ASSERT_EQ(kv_writer_commit(w), KV_OK);
    ASSERT_EQ(got.pieces.size(), 1u + 3 + 1 + 1) << "header, 20000 rows in three pieces, 3 rows, end";
    EXPECT_EQ(std::count(got.pieces[1].begin(), got.pieces[1].end(), c.row_mark), 8192);
    std::string whole;
    for (const std::string& piece : got.pieces) whole += piece;
    EXPECT_EQ(whole.size() - whole.rfind(c.end), std::string(c.end).size()) << whole.substr(whole.size() - 200);
    for (const char* absent : {"trigger", "time_per_div", "samples_per_channel\":20000"}) {
      EXPECT_EQ(got.pieces[0].find(absent), std::string::npos) << absent << got.pieces[0];
    }
  }
}

// A refused write ends the writer: that call fails with KV_ERR_IO and the
// callback is never called again, by appends, the commit or a discard.
TEST_F(FilesTest, RefusingCallbackEndsTheWriter) {
  kv_record_info info = InfoOf(MakeRecord().get());
  info.streamed = 1;
  const uint16_t* codes[4] = {CODES_1.data(), nullptr, CODES_3.data(), nullptr};
  struct Case {
    int format;
    int refuse_at;
    int open_status;
    int append_status;
  };
  const Case CASES[] = {
      {KV_FORMAT_CSV, 1, KV_ERR_IO, KV_OK},  // the header
      {KV_FORMAT_CSV, 2, KV_OK, KV_ERR_IO},  // the first append
      {KV_FORMAT_JSON, 2, KV_OK, KV_ERR_IO},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " refusing call " << c.refuse_at);
    Collected got;
    got.refuse_at = c.refuse_at;
    kv_writer* w = nullptr;
    ASSERT_EQ(kv_writer_open_callback(c.format, 0, &info, Collect, &got, &w), c.open_status);
    if (c.open_status != KV_OK) {
      EXPECT_EQ(w, nullptr);
      EXPECT_NE(std::string(kv_last_error(nullptr)).find("callback"), std::string::npos);
      EXPECT_EQ(got.calls, c.refuse_at);
      continue;
    }
    EXPECT_EQ(kv_writer_append(w, codes, 5), c.append_status);
    EXPECT_NE(std::string(kv_last_error(nullptr)).find("callback"), std::string::npos) << kv_last_error(nullptr);
    EXPECT_EQ(kv_writer_append(w, codes, 5), KV_ERR_IO);
    EXPECT_EQ(kv_writer_commit(w), KV_ERR_IO);
    EXPECT_EQ(got.calls, c.refuse_at);
  }
  Collected dropped;
  kv_writer* w = nullptr;
  ASSERT_EQ(kv_writer_open_callback(KV_FORMAT_JSON, 0, &info, Collect, &dropped, &w), KV_OK);
  kv_writer_discard(w);
  EXPECT_EQ(dropped.calls, 1) << "a discard writes no end";
}

// Formats that rewrite their header at the end need a file; a writer that has
// nowhere to write is no writer.
TEST_F(FilesTest, CallbackWriterRefusesWhatItCannotWrite) {
  kv_record_info info = InfoOf(MakeRecord().get());
  kv_record_info no_rate = info;
  no_rate.sample_rate_hz = 0;
  struct Case {
    int format;
    kv_write_fn write;
    const kv_record_info* info;
    int status;
  };
  const Case CASES[] = {
      {KV_FORMAT_NPY, Collect, &info, KV_ERR_UNSUPPORTED}, {KV_FORMAT_WAV, Collect, &info, KV_ERR_UNSUPPORTED},
      {KV_FORMAT_SR, Collect, &info, KV_ERR_UNSUPPORTED},  {9, Collect, &info, KV_ERR_ARGUMENT},
      {KV_FORMAT_CSV, nullptr, &info, KV_ERR_ARGUMENT},    {KV_FORMAT_CSV, Collect, &no_rate, KV_ERR_ARGUMENT},
      {KV_FORMAT_CSV, Collect, nullptr, KV_ERR_ARGUMENT},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    Collected got;
    kv_writer* w = nullptr;
    EXPECT_EQ(kv_writer_open_callback(c.format, 0, c.info, c.write, &got, &w), c.status);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(got.calls, 0);
  }
}

}  // namespace
}  // namespace layertest
