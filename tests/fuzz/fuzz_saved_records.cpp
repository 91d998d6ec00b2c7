// Saved records read back by kv_record_load: any file content, told apart as
// CSV, JSON, npy or sigrok session. A record it accepts has channels and a
// sample rate, and every sample of it reads as volts and time; a file it
// refuses comes with the reason.
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// One in-memory file of this process that every input is written to.
const char* RecordPath() {
  static const std::string path = [] {
    int fd = memfd_create("kv_fuzz_record", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(RecordPath(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  kv_record* record = nullptr;
  if (kv_record_load(RecordPath(), &record) != KV_OK) {
    FUZZ_CHECK(record == nullptr);
    FUZZ_CHECK(kv_last_error(nullptr)[0] != '\0');
    return 0;
  }
  kv_record_info info{};
  info.size = sizeof info;
  FUZZ_CHECK(kv_record_info_get(record, &info) == KV_OK);
  FUZZ_CHECK(info.channel_mask != 0 && (info.channel_mask & ~0xFu) == 0);
  FUZZ_CHECK(info.sample_rate_hz > 0 && std::isfinite(info.sample_rate_hz));
  std::vector<double> values(info.length);
  FUZZ_CHECK(kv_record_time(record, 0, info.length, values.data()) == KV_OK);
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((info.channel_mask >> c) & 1u) {
      FUZZ_CHECK(kv_record_volts_f64(record, c, 0, info.length, values.data()) == KV_OK);
    }
  }
  kv_record_free(record);
  return 0;
}
