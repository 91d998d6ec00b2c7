// DDS tables that kvscope reads from CSV files: any file content, read by
// ReadTableCsv. A table it accepts holds 1 to 4096 codes of 0 to 4095; a file
// it refuses comes with the reason.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/waveform.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// One file of this process that every input is written to, removed at exit.
char g_table_path[] = "/tmp/kv_fuzz_table_XXXXXX";

void RemoveTable() { unlink(g_table_path); }

const char* TablePath() {
  static const bool made = [] {
    int fd = mkstemp(g_table_path);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    std::atexit(RemoveTable);
    return true;
  }();
  (void)made;
  return g_table_path;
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
