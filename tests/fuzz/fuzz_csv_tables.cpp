// DDS tables read from CSV files: any file content, read by libkvscope's
// kv_dds_load_table. A table it accepts holds 1 to 4096 codes of 0 to 4095; a
// file it refuses comes with the reason.
#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// One in-memory file of this process that every input is written to, reached
// by its /proc path: a file on disk rewritten a million times costs the disk's
// flushes, not the parser's time.
const char* TablePath() {
  static const std::string path = [] {
    int fd = memfd_create("kv_fuzz_table", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(TablePath(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  constexpr size_t MAX_POINTS = 4096;
  constexpr uint16_t DAC_MAX = 4095;
  std::vector<uint16_t> points(MAX_POINTS);
  size_t count = 0;
  char why[256] = {};
  if (kv_dds_load_table(TablePath(), 1, points.data(), points.size(), &count, why, sizeof why) ==
      KV_OK) {
    FUZZ_CHECK(count >= 1 && count <= MAX_POINTS);
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(points[i] <= DAC_MAX);
  } else {
    FUZZ_CHECK(why[0] != '\0');
  }
  return 0;
}
