// Generator table files: a header is a first line that is not a number,
// any number out of range is an error, the reading is bounded, and a
// message never carries the file's control bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvscope.h"

namespace {

namespace fs = std::filesystem;

struct Loaded {
  int status;
  std::vector<uint16_t> codes;
  std::string why;
};

Loaded Load(const std::string& path, unsigned column = 1, size_t capacity = 4096) {
  std::vector<uint16_t> codes(capacity + 1, 0xBEEF);
  size_t count = 12345;
  char why[256] = "untouched";
  int status = kv_dds_load_table(path.c_str(), column, codes.data(), capacity, &count, why, sizeof why);
  Loaded out{status, {}, why};
  if (status == KV_OK) {
    codes.resize(count);
    out.codes = codes;
  } else {
    EXPECT_EQ(count, 12345u) << "count written on failure";
    EXPECT_EQ(codes[0], 0xBEEF) << "codes written on failure";
  }
  return out;
}

class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kvscope-table-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& contents) {
    fs::path path = dir_ / ("t" + std::to_string(files_++) + ".csv");
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  fs::path dir_;
  int files_ = 0;
};

TEST_F(TableFileTest, RowsHeadersAndRanges) {
  struct Case {
    const char* contents;
    unsigned column;
    int status;
    std::vector<uint16_t> codes;
    const char* why;  // part of the reason on failure
  };
  const Case CASES[] = {
      {"0\n2048\n4095\n", 1, KV_OK, {0, 2048, 4095}, ""},
      {"code\n1\n2\n", 1, KV_OK, {1, 2}, ""},
      {"# comment\n\ntime,code\n0,7\n1,8\n", 2, KV_OK, {7, 8}, ""},
      {" 5 \r\n6\r\n", 1, KV_OK, {5, 6}, ""},
      // A number is never a header, whichever row it is on.
      {"5000\n2\n", 1, KV_ERR_RANGE, {}, ":1: '5000' is not a DAC code"},
      {"-1\n2\n", 1, KV_ERR_RANGE, {}, ":1: '-1'"},
      {"4096\n2\n", 1, KV_ERR_RANGE, {}, ":1: '4096'"},
      {"1e26\n2\n", 1, KV_ERR_RANGE, {}, ":1: '1e26'"},
      {"2\n5000\n", 1, KV_ERR_RANGE, {}, ":2: '5000'"},
      {"2\n2.5\n", 1, KV_ERR_RANGE, {}, ":2: '2.5'"},
      {"code\nvolts\n", 1, KV_ERR_ARGUMENT, {}, ":2: 'volts' is not a number"},
      {"1,2\n3\n", 2, KV_ERR_ARGUMENT, {}, ":2: no column 2"},
      {"code\n", 1, KV_ERR_ARGUMENT, {}, "no points"},
      {"", 1, KV_ERR_ARGUMENT, {}, "no points"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.contents);
    Loaded got = Load(File(c.contents), c.column);
    EXPECT_EQ(got.status, c.status) << got.why;
    EXPECT_EQ(got.codes, c.codes);
    EXPECT_NE(got.why.find(c.why), std::string::npos) << got.why;
  }
}

TEST_F(TableFileTest, MorePointsThanRoomAreRefused) {
  std::string rows;
  for (int i = 0; i < 4097; ++i) rows += std::to_string(i % 4096) + "\n";
  Loaded got = Load(File(rows));
  EXPECT_EQ(got.status, KV_ERR_RANGE);
  EXPECT_NE(got.why.find("more than 4096 points"), std::string::npos) << got.why;
  EXPECT_EQ(Load(File("1\n2\n3\n"), 1, 2).status, KV_ERR_RANGE);
  EXPECT_EQ(Load(File(rows.substr(0, rows.rfind('\n', rows.size() - 2) + 1))).codes.size(), 4096u);
}

TEST_F(TableFileTest, ControlBytesNeverReachTheMessage) {
  Loaded got = Load(File("1\n\x1b]0;owned\x07\n"));
  EXPECT_EQ(got.status, KV_ERR_ARGUMENT);
  for (char c : got.why) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << got.why;
  EXPECT_NE(got.why.find("?]0;owned?"), std::string::npos) << got.why;
}

// A line without end or an endless device costs no more memory than a
// table: the read stops at the first overlong line.
// The sanitizers reserve terabytes of shadow address space, which a limit
// on the address space forbids; there the reads are bounded by their results.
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

TEST_F(TableFileTest, HugeLinesAndEndlessFilesAreBounded) {
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit tight = old;
  tight.rlim_cur = 1ull << 30;  // far below what /dev/zero or the big line would take
  if (LIMIT_ADDRESS_SPACE) {
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  }
  Loaded zero = Load("/dev/zero");
  std::string big = File(std::string(4 << 20, '7'));
  Loaded line = Load(big);
  if (LIMIT_ADDRESS_SPACE) setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(zero.status, KV_ERR_ARGUMENT);
  EXPECT_NE(zero.why.find("is a character device, not a regular file"), std::string::npos) << zero.why;
  EXPECT_EQ(line.status, KV_ERR_ARGUMENT);
}

TEST_F(TableFileTest, UnreadableFilesSayWhy) {
  struct Case {
    std::string path;
    int status;
    const char* reason;
  };
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const Case CASES[] = {
      {(dir_ / "nonexist.csv").string(), KV_ERR_IO, "No such file or directory"},
      {(dir_ / "folder").string(), KV_ERR_ARGUMENT, "is a folder, not a regular file"},
      {File("1\n") + "/x", KV_ERR_IO, "Not a directory"},
      // A FIFO would block the read until a writer came: refused at once.
      {(dir_ / "fifo").string(), KV_ERR_ARGUMENT, "is a FIFO, not a regular file"},
  };
  for (const Case& c : CASES) {
    Loaded got = Load(c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_NE(got.why.find(c.reason), std::string::npos) << got.why;
  }
}

}  // namespace
