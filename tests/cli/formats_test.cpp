// Capture files in physical units: the CSV, npy, WAV and JSON layouts, and
// output files that replace their target only when complete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/le_bytes.h"
#include "cli/host.h"
#include "cli/sample_writer.h"

namespace {

using namespace kvscope;

std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + name;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Channels 1 and 3 at 0.5 V/div (0.02 V per code), 4 samples, trigger after
// the second; time base 18 samples at 2 MSa/s.
Recording Fixture() {
  Recording r;
  r.instrument = "USB 0";
  r.serial = "SIM00000";
  r.settings.channel_mask = 0b0101;
  r.settings.volt_div = 5;
  r.settings.time_base = 18;
  r.settings.length = 4;
  r.settings.trigger_position = 50;
  return r;
}

const std::vector<uint16_t> CH1 = {128, 153, 178, 103};
const std::vector<uint16_t> CH3 = {0, 255, 128, 128};

std::string Write(Format format, const Recording& r, const std::string& name) {
  std::string path = TempPath(name);
  std::string why;
  auto file = OutputFile::Create(path, &why);
  EXPECT_TRUE(file) << why;
  auto writer = MakeWriter(format, r, file->stream());
  ChannelBlocks blocks = {CH1.data(), nullptr, CH3.data(), nullptr};
  // Two blocks, as a roll appends them.
  EXPECT_TRUE(writer->Begin(&why) && writer->Append(blocks, 2, &why));
  ChannelBlocks rest = {CH1.data() + 2, nullptr, CH3.data() + 2, nullptr};
  EXPECT_TRUE(writer->Append(rest, 2, &why) && writer->Finish(&why) && file->Commit(&why)) << why;
  std::string bytes = Contents(path);
  std::remove(path.c_str());
  return bytes;
}

TEST(Formats, CsvHasMetadataThenSecondsFromTheTriggerAndVolts) {
  Recording r = Fixture();
  std::string text = Write(Format::CSV, r, "f.csv");
  for (const char* line : {"# serial: SIM00000\n", "# volts per division: 500 mV (step 5)\n",
                           "# sample rate: 2000000 Sa/s\n",
                           "# trigger: CH1 rising at code 128 (0 V), 50% of the record"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("time_s,CH1_V,CH3_V\n-1e-06,0,-2.56\n-5e-07,0.5,2.54\n0,1,0\n5e-07,-0.5,0\n"),
            std::string::npos)
      << text;
  r.raw = true;
  EXPECT_NE(Write(Format::CSV, r, "raw.csv").find("time_s,CH1_code,CH3_code\n-1e-06,128,0\n"),
            std::string::npos);
}

TEST(Formats, NpyIsAStructuredArrayWithTheFinalRowCount) {
  std::string bytes = Write(Format::NPY, Fixture(), "f.npy");
  ASSERT_EQ(bytes.size(), 256u + 4 * (8 + 4 + 4));
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  EXPECT_EQ(kv::GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8), 246u);
  EXPECT_NE(bytes.find("'descr': [('time_s', '<f8'), ('CH1', '<f4'), ('CH3', '<f4')], "
                       "'fortran_order': False, 'shape': (4,), }"),
            std::string::npos);
  EXPECT_EQ(bytes[255], '\n');
  // Row 1: time -0.5 us, CH1 0.5 V.
  double time;
  float volts;
  std::memcpy(&time, bytes.data() + 256 + 16, 8);
  std::memcpy(&volts, bytes.data() + 256 + 16 + 8, 4);
  EXPECT_DOUBLE_EQ(time, -5e-7);
  EXPECT_FLOAT_EQ(volts, 0.5f);
}

TEST(Formats, NpyRowsOfALargeRecordFollowEachOtherAcrossTheWriterBuffer) {
  // More rows than the writer builds at a time: every row keeps its time and code.
  constexpr size_t ROWS = 100000;
  Recording r = Fixture();
  r.raw = true;
  r.settings.length = ROWS;
  std::vector<uint16_t> codes(ROWS);
  // Codes that differ between rows a power of two apart up to 2^15.
  for (size_t i = 0; i < ROWS; ++i) codes[i] = static_cast<uint16_t>((i * 7 + i / 256) % 256);
  std::string path = TempPath("big.npy"), why;
  auto file = OutputFile::Create(path, &why);
  auto writer = MakeWriter(Format::NPY, r, file->stream());
  ChannelBlocks blocks = {codes.data(), nullptr, codes.data(), nullptr};
  ASSERT_TRUE(writer->Begin(&why) && writer->Append(blocks, ROWS, &why) && writer->Finish(&why) &&
              file->Commit(&why))
      << why;
  std::string bytes = Contents(path);
  std::remove(path.c_str());
  constexpr size_t ROW = 8 + 1 + 1;
  ASSERT_EQ(bytes.size(), 256 + ROWS * ROW);
  for (size_t i = 0; i < ROWS; ++i) {
    const char* row = bytes.data() + 256 + i * ROW;
    double time;
    std::memcpy(&time, row, 8);
    ASSERT_DOUBLE_EQ(time, r.TimeOf(i)) << i;
    ASSERT_EQ(static_cast<uint8_t>(row[8]), codes[i]) << i;
    ASSERT_EQ(static_cast<uint8_t>(row[9]), codes[i]) << i;
  }
}

TEST(Formats, WavHoldsTheCodesInterleavedAtTheSampleRate) {
  std::string bytes = Write(Format::WAV, Fixture(), "f.wav");
  ASSERT_EQ(bytes.size(), 44u + 8);
  auto at = [&](size_t offset) { return reinterpret_cast<const uint8_t*>(bytes.data()) + offset; };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(kv::GetLE32(at(4)), 44u - 8 + 8);
  EXPECT_EQ(kv::GetLE16(at(22)), 2u) << "one WAV channel per scope channel";
  EXPECT_EQ(kv::GetLE32(at(24)), 2000000u);
  EXPECT_EQ(kv::GetLE16(at(34)), 8u);
  EXPECT_EQ(kv::GetLE32(at(40)), 8u);
  EXPECT_EQ(bytes.substr(44), std::string("\x80\x00\x99\xff\xb2\x80\x67\x80", 8));
}

TEST(Formats, JsonCarriesMetadataColumnsAndRows) {
  std::string text = Write(Format::JSON, Fixture(), "f.json");
  EXPECT_EQ(text.rfind("{\"metadata\":{\"instrument\":\"USB 0\"", 0), 0u) << text;
  EXPECT_NE(text.find("\"columns\":[\"time_s\",\"CH1_V\",\"CH3_V\"]"), std::string::npos);
  EXPECT_NE(text.find("\"samples\":[\n[-1e-06,0,-2.56],\n[-5e-07,0.5,2.54],\n[0,1,0],\n"
                      "[5e-07,-0.5,0]]}\n"),
            std::string::npos)
      << text;
}

TEST(Formats, NamesAreParsedStrictly) {
  Format format = Format::CSV;
  std::string why;
  EXPECT_TRUE(ParseFormat("wav", &format, &why));
  EXPECT_EQ(format, Format::WAV);
  EXPECT_FALSE(ParseFormat("CSV", &format, &why));
  EXPECT_EQ(why, "--format wants csv, npy, wav or json, not 'CSV'");
  EXPECT_TRUE(Streams(Format::CSV));
  EXPECT_FALSE(Streams(Format::NPY));
}

TEST(OutputFiles, TheOldFileStaysUntilTheNewOneIsComplete) {
  std::string path = TempPath("keep.csv");
  std::string why;
  ASSERT_TRUE(WriteWholeFile(path, "old", 3, &why)) << why;
  {
    auto file = OutputFile::Create(path, &why);
    ASSERT_TRUE(file);
    std::fputs("half of the new", file->stream());
    std::fflush(file->stream());
    EXPECT_EQ(Contents(path), "old") << "written under another name";
  }  // abandoned: a failed write
  EXPECT_EQ(Contents(path), "old");
  ASSERT_TRUE(WriteWholeFile(path, "new", 3, &why)) << why;
  EXPECT_EQ(Contents(path), "new");
  std::remove(path.c_str());

  EXPECT_FALSE(WriteWholeFile("/nonexistent-dir/x.csv", "x", 1, &why));
  EXPECT_NE(why.find("/nonexistent-dir/x.csv"), std::string::npos);
  EXPECT_FALSE(CheckWritable("/nonexistent-dir/x.csv", &why));
  EXPECT_FALSE(CheckWritable("", &why));
  EXPECT_FALSE(CheckWritable(::testing::TempDir(), &why)) << "a directory is not a file";
  EXPECT_TRUE(CheckWritable(TempPath("new.bin"), &why)) << why;
}

TEST(OutputFiles, ASecondLockOnOneInstrumentIsRefusedAsBusy) {
  std::string name = "test-" + std::to_string(getpid());
  bool busy = false;
  std::string why;
  auto first = InstrumentLock::Acquire(name, 0, &busy, &why);
  ASSERT_TRUE(first) << why;
  // flock locks belong to the open file, so a second open in one process conflicts too.
  EXPECT_FALSE(InstrumentLock::Acquire(name, 0.1, &busy, &why));
  EXPECT_TRUE(busy);
  EXPECT_NE(why.find("another kvscope is using it"), std::string::npos);
  first.reset();
  EXPECT_TRUE(InstrumentLock::Acquire(name, 0, &busy, &why)) << why;
}

}  // namespace
