// kvscope --stdout's writes: each piece reaches a pipe reader at once, and a
// reader that has gone is seen as a broken pipe, not as a signal that kills.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/host.h"

namespace {

using namespace kvscope;

TEST(WriteNow, APipeReaderGetsEachPieceWithoutWaitingForTheBuffer) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  static char buffer[1 << 16];
  ASSERT_EQ(std::setvbuf(out, buffer, _IOFBF, sizeof buffer), 0);
  const std::string pieces[] = {"time_s,CH1_V\n", "0,0.5\n0.0008,-1.25\n"};
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(WriteNow(out, piece.data(), piece.size()));
    char got[64] = {};
    ssize_t n = read(ends[0], got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? n : 0), piece);
  }
  std::fclose(out);
  close(ends[0]);
}

TEST(WriteNow, AReaderThatHasGoneIsABrokenPipe) {
  IgnoreBrokenPipe();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  errno = 0;
  EXPECT_FALSE(WriteNow(out, "time_s\n", 7));
  EXPECT_TRUE(BrokenPipe());
  std::fclose(out);
}

}  // namespace
