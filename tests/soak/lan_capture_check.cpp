// Takes captures through the layer and sorts them: right (equal to the
// reference record), wrong (a success whose samples differ: the fault that
// must never happen), or failed (a status other than KV_OK).
//
//   lan_capture_check ADDRESS COUNT REFERENCE [--write] [--timeout S]
//
// With --write the first capture becomes the reference file instead. The
// record is kvsim's demo capture at 2 MSa/s; channels 1 and 3 (its sine and
// triangle, whose periods the rate divides) are compared. Prints one line;
// exits 1 when any capture was wrong or could not be checked, else 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kvscope.h"

namespace {

constexpr uint32_t LENGTH = 10240;

std::vector<uint16_t> SineAndTriangle(const kv_record* r) {
  std::vector<uint16_t> codes(2 * LENGTH);
  kv_record_codes(r, 0, 0, LENGTH, codes.data());
  kv_record_codes(r, 2, 0, LENGTH, codes.data() + LENGTH);
  return codes;
}

bool Load(const char* path, std::vector<uint16_t>* codes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != 2 * LENGTH * sizeof(uint16_t)) return false;
  codes->resize(2 * LENGTH);
  std::memcpy(codes->data(), bytes.data(), bytes.size());
  return true;
}

bool Save(const char* path, const std::vector<uint16_t>& codes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(codes.data()), static_cast<std::streamsize>(codes.size() * 2));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: lan_capture_check ADDRESS COUNT REFERENCE [--write] [--timeout S]\n");
    return 2;
  }
  const char* address = argv[1];
  int count = std::atoi(argv[2]);
  const char* reference_path = argv[3];
  bool write = false;
  double timeout = 1.0;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0) write = true;
    if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atof(argv[++i]);
  }
  std::vector<uint16_t> reference;
  if (!write && !Load(reference_path, &reference)) {
    std::fprintf(stderr, "lan_capture_check: no reference record in %s\n", reference_path);
    return 1;
  }
  kv_open_options options{};
  options.size = sizeof options;
  kv_open_options_init(&options);
  options.lan_timeout_s = timeout;
  kv_instrument* h = nullptr;
  if (int status = kv_open_with(address, &options, &h); status != KV_OK) {
    std::fprintf(stderr, "lan_capture_check: %s: %s\n", address, kv_last_error(nullptr));
    return 1;
  }
  kv_settings s{};
  s.size = sizeof s;
  kv_settings_init(&s);
  s.sample_rate_hz = 2e6;
  s.record_length = LENGTH;
  if (kv_set_settings(h, &s, nullptr) != KV_OK) {
    std::fprintf(stderr, "lan_capture_check: settings refused: %s\n", kv_last_error(h));
    kv_close(h);
    return 1;
  }
  int right = 0, wrong = 0;
  std::map<std::string, int> failures;
  std::map<std::string, std::string> first_detail;
  for (int run = 0; run < count; ++run) {
    kv_record* r = nullptr;
    int status = kv_capture(h, &r);
    if (status != KV_OK) {
      if (failures[kv_strerror(status)]++ == 0) first_detail[kv_strerror(status)] = kv_last_error(h);
      continue;
    }
    std::vector<uint16_t> codes = SineAndTriangle(r);
    kv_record_free(r);
    if (write && reference.empty()) {
      reference = codes;
      if (!Save(reference_path, reference)) return 1;
    }
    if (codes == reference) {
      ++right;
      continue;
    }
    if (wrong++ == 0) {
      size_t first = 0, differ = 0;
      for (size_t i = codes.size(); i-- > 0;) {
        if (codes[i] != reference[i]) first = i, ++differ;
      }
      std::fprintf(stderr, "capture %d wrong: %zu samples differ, the first at %s %zu\n", run, differ,
                   first < LENGTH ? "CH1" : "CH3", first % LENGTH);
      // Where in the right record the wrong stretch comes from, if anywhere.
      size_t at = first % LENGTH;
      for (long shift = -4096; shift <= 4096; ++shift) {
        long from = static_cast<long>(at) + shift;
        if (shift == 0 || from < 0 || from + 100 > static_cast<long>(LENGTH) || at + 100 > LENGTH) continue;
        bool same = true;
        for (size_t i = 0; i < 100 && same; ++i) {
          same = codes[at + i] == reference[from + i] && codes[LENGTH + at + i] == reference[LENGTH + from + i];
        }
        if (same) std::fprintf(stderr, "  it matches the right record %ld samples on\n", shift);
      }
    }
  }
  kv_close(h);
  int failed = 0;
  std::string why;
  for (const auto& [status, n] : failures) {
    failed += n;
    why += " " + std::to_string(n) + "x " + status + " (first: " + first_detail[status] + ")";
  }
  std::printf("%d captures: %d right, %d WRONG, %d failed%s\n", count, right, wrong, failed, why.c_str());
  return wrong == 0 && !reference.empty() ? 0 : 1;
}
