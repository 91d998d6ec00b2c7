// Writes the time-base step table that the installed SDK ships beside the
// instrument profile: the sample-rate counter of every step, taken from the
// same table the libraries send, so C and Python programs convert with it.
#include <cstdio>

#include "common/sample_rate_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs("# KV oscilloscope time-base steps\n"
             "# sample rate = converter_clock_hz / (1 - counter), clock from instrument-profile.txt\n"
             "# step counter high_rate_counter\n",
             out);
  for (uint16_t step = 0; step < kv::SAMPLE_RATE_ROWS; ++step) {
    std::fprintf(out, "%u %d %d\n", step, kv::LookupSampleRate(step, 0).counter,
                 kv::LookupSampleRate(step, 1).counter);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
