// The host services libkvscope and kvscope share: the folder of a path, an
// output file that replaces its target whole or not at all, the device
// folder's safety checks and IPv4 resolution.
#include "hostio/hostio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#endif

namespace kvhost {
namespace {

namespace fs = std::filesystem;

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("hostio-" + std::string(test->name()) + "-" + std::to_string(ProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // The names in the test folder other than `keep`.
  size_t OtherFiles(const std::string& keep) const {
    size_t others = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) others += entry.path().filename() != keep;
    return others;
  }
  fs::path dir_;
};

TEST(DirectoryOf, KeepsTheRootAndFallsBackToTheCurrentFolder) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"capture.csv", "."},
      {"data/capture.csv", "data"},
      {"/a/b/capture.csv", "/a/b"},
      {"/capture.csv", "/"},
#if defined(_WIN32)
      {"data\\capture.csv", "data"},
      {"C:\\capture.csv", "C:\\"},
      {"C:\\data/x\\capture.csv", "C:\\data/x"},
      {"\\capture.csv", "\\"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.folder) << c.path;
}

TEST_F(HostioTest, CommitReplacesTheTargetAndLeavesNoTemporary) {
  fs::path target = dir_ / "plot.png";
  std::ofstream(target) << "old";
  std::string detail;
  auto file = OutputFile::Create(target.string(), &detail);
  ASSERT_NE(file, nullptr) << detail;
  EXPECT_EQ(OtherFiles("plot.png"), 1u) << "the new bytes go to a temporary beside the target";
  std::fputs("new contents", file->stream());
  EXPECT_EQ(ReadAll(target), "old") << "the target is untouched until Commit";
  ASSERT_TRUE(file->Commit(&detail)) << detail;
  file.reset();
  EXPECT_EQ(ReadAll(target), "new contents");
  EXPECT_EQ(OtherFiles("plot.png"), 0u);
}

TEST_F(HostioTest, AnUncommittedFileLeavesTheTargetAsItWas) {
  fs::path target = dir_ / "image.bin";
  std::ofstream(target) << "precious";
  std::string detail;
  auto file = OutputFile::Create(target.string(), &detail);
  ASSERT_NE(file, nullptr) << detail;
  std::fputs("half", file->stream());
  file.reset();
  EXPECT_EQ(ReadAll(target), "precious");
  EXPECT_EQ(OtherFiles("image.bin"), 0u) << "the temporary is removed";
}

TEST_F(HostioTest, TwoWritersOfOneTargetNeverShareATemporary) {
  fs::path target = dir_ / "capture.csv";
  std::string detail;
  auto first = OutputFile::Create(target.string(), &detail);
  auto second = OutputFile::Create(target.string(), &detail);
  ASSERT_NE(first, nullptr) << detail;
  ASSERT_NE(second, nullptr) << detail;
  std::fputs("first", first->stream());
  std::fputs("second", second->stream());
  ASSERT_TRUE(second->Commit(&detail)) << detail;
  ASSERT_TRUE(first->Commit(&detail)) << detail;
  EXPECT_EQ(ReadAll(target), "first") << "each writer's bytes stay its own";
}

TEST_F(HostioTest, CreateFailuresSayWhy) {
  struct Case {
    std::string path;
    std::string detail;
  } cases[] = {
      {"", "an output file name is empty"},
      {(dir_ / "missing" / "x.csv").string(),
       "cannot create " + (dir_ / "missing" / "x.csv").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string detail;
    EXPECT_EQ(OutputFile::Create(c.path, &detail), nullptr) << c.path;
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(ResolveIPv4, DottedTextStaysAndAnUnknownNameFails) {
  std::string dotted;
  ASSERT_TRUE(ResolveIPv4("127.0.0.1", &dotted));
  EXPECT_EQ(dotted, "127.0.0.1");
  dotted = "unchanged";
  EXPECT_FALSE(ResolveIPv4("no.such.host.invalid", &dotted));
  EXPECT_EQ(dotted, "unchanged");
}

// An input is read only when it is a regular file within its limit; the
// refusal comes at once, by kind or by size, without reading.
TEST_F(HostioTest, InputFilesAreRegularAndWithinTheirSize) {
  std::ofstream(dir_ / "small", std::ios::binary) << "abc\n";
  { std::ofstream big(dir_ / "big"); }
  fs::resize_file(dir_ / "big", 1u << 20);
  struct Case {
    fs::path path;
    InputStatus status;
    const char* says;
  };
  const Case CASES[] = {
      {dir_ / "small", InputStatus::OPENED, ""},
      {dir_ / "big", InputStatus::REFUSED, "has 1048576 bytes: a test file holds at most 65536"},
      {dir_, InputStatus::REFUSED, "not a regular file: a test file must be one"},
      {dir_ / "missing", InputStatus::SYSTEM, "cannot open"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.path.string());
    std::string text, detail;
    EXPECT_EQ(ReadInputFile(c.path.string(), 65536, "a test file", &text, &detail), c.status);
    EXPECT_NE(detail.find(c.says), std::string::npos) << detail;
    EXPECT_EQ(text, c.status == InputStatus::OPENED ? "abc\n" : "");
  }
}

#if !defined(_WIN32)
// A FIFO with no writer would block a read for ever: it is refused at once.
TEST_F(HostioTest, AFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::string text, detail;
  EXPECT_EQ(ReadInputFile((dir_ / "fifo").string(), 0, "a table", &text, &detail), InputStatus::REFUSED);
  EXPECT_NE(detail.find("is a FIFO, not a regular file: a table must be one"), std::string::npos) << detail;
}

TEST_F(HostioTest, TheFinishedFileFollowsTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const Case& c : cases) {
    mode_t saved = umask(c.umask);
    fs::path target = dir_ / "moded.csv";
    std::string detail;
    auto file = OutputFile::Create(target.string(), &detail);
    bool committed = file != nullptr && file->Commit(&detail);
    umask(saved);
    ASSERT_TRUE(committed) << detail;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode) << "umask " << std::oct << c.umask;
  }
}

TEST_F(HostioTest, OnlyAPrivateRealDirectoryIsSafe) {
  fs::path private_dir = dir_ / "private", open_dir = dir_ / "open", file = dir_ / "file";
  fs::path link = dir_ / "link", missing = dir_ / "missing";
  fs::create_directory(private_dir);
  fs::create_directory(open_dir);
  chmod(private_dir.c_str(), 0700);
  chmod(open_dir.c_str(), 0777);
  std::ofstream(file) << "x";
  fs::create_directory_symlink(private_dir, link);
  struct Case {
    fs::path folder;
    bool missing_ok;
    std::string problem;  // "" for a safe folder
  } cases[] = {
      {private_dir, false, ""},
      {missing, true, ""},
      {missing, false, missing.string() + ": No such file or directory"},
      {open_dir, false, open_dir.string() + " is writable by group or others (chmod 700 it)"},
      {file, false, file.string() + " is not a directory"},
      {link, false, link.string() + " is a symbolic link"},
  };
  for (const Case& c : cases) {
    std::string problem = FolderProblem(c.folder.string(), c.missing_ok);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.folder;
    } else {
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
  }
}

TEST_F(HostioTest, UsbAdviceNamesTheDeviceDirectoryOrWhyItIsRefused) {
  kvtest::ScopedEnv device("KV_DEVICE_DIR", dir_.c_str());
  chmod(dir_.c_str(), 0700);
  std::string advice = UsbLinkAdvice(0);
  EXPECT_NE(advice.find("no device link in " + dir_.string()), std::string::npos) << advice;
  chmod(dir_.c_str(), 0770);
  advice = UsbLinkAdvice(0);
  EXPECT_EQ(advice, ": the device directory is refused: " + dir_.string() +
                        " is writable by group or others (chmod 700 it)");
}

#endif

}  // namespace
}  // namespace kvhost
