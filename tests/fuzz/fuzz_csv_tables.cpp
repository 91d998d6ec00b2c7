// DDS tables that kvscope reads from CSV files: any file content, read by
// ReadTableCsv. A table it accepts holds 1 to 4096 codes of 0 to 4095; a file
// it refuses comes with the reason.
#include <sys/mman.h>

#include <cstdio>
#include <string>

#include "cli/waveform.h"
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

  std::vector<uint16_t> points;
  std::string why;
  if (kvscope::ReadTableCsv(TablePath(), &points, &why)) {
    FUZZ_CHECK(!points.empty() && points.size() <= kvscope::MAX_TABLE_POINTS);
    for (uint16_t code : points) FUZZ_CHECK(code <= kvscope::DAC_MAX);
  } else {
    FUZZ_CHECK(!why.empty());
  }
  return 0;
}
