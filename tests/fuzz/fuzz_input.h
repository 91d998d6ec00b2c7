// A fuzz input read front to back. Past its end every read gives zeros, so a
// target can always take what it needs and stops when empty() says so.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return used_ == size_; }

  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }

  uint16_t Le16() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }

  uint32_t Le32() {
    uint32_t low = Le16();
    return low | static_cast<uint32_t>(Le16()) << 16;
  }

  // The next `count` bytes, fewer at the end of the input.
  std::vector<uint8_t> Bytes(size_t count) {
    size_t take = std::min(count, size_ - used_);
    std::vector<uint8_t> bytes(data_ + used_, data_ + used_ + take);
    used_ += take;
    return bytes;
  }

  // A piece prefixed by its 16-bit length.
  std::vector<uint8_t> Piece() { return Bytes(Le16()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

// Keeps a function of the target's own checks out of the coverage feedback
// (clang's fuzzer instrumentation; nothing elsewhere).
#if defined(__clang__)
#define FUZZ_UNCOVERED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNCOVERED
#endif

// Stops the program when a target's check fails, so the fuzzer records the input.
#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
