// A stream as CSV on stdout: the header and rows a pipe reader parses, and a
// reader that has gone seen as a broken pipe, not as a signal that kills.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/host.h"
#include "cli/stream_csv.h"

namespace {

using namespace kvscope;

kv_record_info RollInfo() {
  kv_record_info info{};
  info.size = sizeof info;
  info.channel_mask = 0b0011;
  info.sample_rate_hz = 1250;
  info.streamed = 1;
  return info;
}

TEST(StreamCsv, HeaderThenARowPerSampleTimedFromTheFirst) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  StreamCsv csv(out, false);
  ASSERT_TRUE(csv.Begin(RollInfo(), "USB 0"));
  const float ch1[] = {0.5f, -1.25f}, ch2[] = {2, 0};
  const uint16_t codes[] = {153, 68};
  kv_chunk chunk{};
  chunk.first = 4;
  chunk.count = 2;
  chunk.volts[0] = ch1, chunk.volts[1] = ch2;
  chunk.codes[0] = codes, chunk.codes[1] = codes;
  ASSERT_TRUE(csv.Append(chunk));
  std::rewind(out);
  char text[512] = {};
  text[std::fread(text, 1, sizeof text - 1, out)] = '\0';
  std::fclose(out);
  EXPECT_STREQ(text,
               "# kvscope roll\n# instrument: USB 0\n# sample rate: 1250 Sa/s\n"
               "# units: time in seconds from the first sample; volts\n"
               "time_s,CH1_V,CH2_V\n0.0032,0.5,2\n0.004,-1.25,0\n");
}

TEST(StreamCsv, AReaderThatHasGoneIsABrokenPipe) {
  IgnoreBrokenPipe();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  StreamCsv csv(out, true);
  errno = 0;
  EXPECT_FALSE(csv.Begin(RollInfo(), "USB 0"));
  EXPECT_TRUE(BrokenPipe());
  std::fclose(out);
}

}  // namespace
