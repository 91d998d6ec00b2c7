// The record behind kv_record: its metadata and the codes of each channel,
// with the channel positions that turn codes into volts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "kvscope.h"

namespace kvlayer {

// An allocator whose resize leaves new elements uninitialised: a readout
// writes every sample, so clearing megabytes first would only cost time.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Codes = std::vector<uint16_t, UninitialisedAllocator<uint16_t>>;
// Computed volts of a channel: written whole by whoever computes them.
using ComputedVolts = std::vector<float, UninitialisedAllocator<float>>;

// The channel arrays of an instrument's freed records, kept for its next
// capture: a capture loop then reuses the same memory instead of having the
// system map and fault in fresh megabytes for every record. Holds at most
// one record's worth; shared by the instrument and its records, so either
// may go first.
class CodesPool {
 public:
  static constexpr size_t MAX_KEPT = 4;
  // An array of `length` samples, its contents undefined; throws bad_alloc.
  Codes Take(size_t length);
  // Keeps `codes` for a later Take when there is room; frees it otherwise.
  void Give(Codes codes);

 private:
  std::mutex mutex_;
  std::vector<Codes> kept_;
};

}  // namespace kvlayer

struct kv_record {
  kv_record_info info{};
  std::array<kvlayer::Codes, KV_CHANNELS> codes;  // info.length each for channels in the mask
  std::array<double, KV_CHANNELS> position{};            // code of each channel's 0 V
  // Volts of channels computed rather than converted (math, averages); empty
  // for the others. Such a channel's codes are these volts on its scale.
  std::array<kvlayer::ComputedVolts, KV_CHANNELS> volts;
  std::string source;                                     // the instrument's address, "" when unknown
  std::shared_ptr<kvlayer::CodesPool> pool;               // where the arrays go when freed; may be null
  // The over-range of info.over_range_mask, found when first wanted: bit c
  // of over_range_known is set once channel c's codes have been looked at
  // (a conversion of the whole channel to volts does it on the way), bit c
  // of over_range_found when they reach the converter's ends. Records made
  // with a known mask set all four known bits.
  mutable std::atomic<uint32_t> over_range_known{0};
  mutable std::atomic<uint32_t> over_range_found{0};
};

namespace kvlayer {

// The converter's end codes: a channel reaching either is over range.
constexpr uint16_t CODE_LOW = 0;
constexpr uint16_t CODE_HIGH = 255;

// Code of 0 V of channel `c` from the record metadata.
double PositionCode(const kv_record_info& info, int c);

// Volts of `code` on channel `c`.
inline double CodeVolts(const kv_record_info& info, double position, int c, double code) {
  return (code - position) / info.codes_per_div * info.volts_per_div[c];
}

// Codes of `volts` on channel `c`'s scale, rounded and clamped to 0..255.
uint16_t CodeOf(const kv_record_info& info, double position, int c, double volts);

// Bit c set for each channel of the mask and of `channels` whose codes reach
// 0 or 255; those channels not yet known are looked at now.
uint32_t OverRangeMask(const kv_record& record, uint32_t channels = 0xFu);

// Notes channel `c`'s over-range as looked at (`over`: its codes reach an end).
void NoteOverRange(const kv_record& record, int c, bool over);

// Sets the record's over-range as known to be `mask`.
void SetOverRange(kv_record& record, uint32_t mask);

// record.info with its over-range mask filled in.
kv_record_info RecordInfo(const kv_record& record);

}  // namespace kvlayer
