// A record channel as the measurements read it: the volts of each sample,
// and scans for the next sample beyond a level, over either a channel's
// converter codes (each code's volts looked up once) or its computed volts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvlayer {

// Where a sample lies against a level: below, above, at or above, at or below.
enum class Side { BELOW, ABOVE, NOT_BELOW, NOT_ABOVE };

// The lowest and highest code of each CodeSamples::SCAN_BLOCK samples of a
// channel, in order: a scan passes over a block whose range shows no sample
// it looks for.
struct BlockRanges {
  std::vector<uint16_t> lowest, highest;
};

// Samples of a channel kept as codes: sample i is codes[i] * scale + shift
// volts with shift = -position * scale (position: the code of 0 V), exactly
// what the record's volts readout gives.
class CodeSamples {
 public:
  static constexpr int TABLE_CODES = 256;
  static constexpr size_t SCAN_BLOCK = 64;
  CodeSamples(const uint16_t* codes, size_t size, double scale, double position);
  size_t size() const { return size_; }
  double operator[](size_t i) const { return VoltsOf(codes_[i]); }
  double VoltsOf(uint32_t code) const {
    return code < TABLE_CODES ? table_[code] : code * scale_ + shift_;
  }
  // The first index from `from` whose sample lies on `side` of `level`; size() when none.
  size_t Next(size_t from, Side side, double level) const;
  // The last index before `before` whose sample lies on `side` of `level`; size() when none.
  size_t Prev(size_t before, Side side, double level) const;
  const uint16_t* codes() const { return codes_; }
  // The block ranges of these codes, which the scans use from then on.
  void SetRanges(BlockRanges ranges) { ranges_ = std::move(ranges); }
  double scale() const { return scale_; }
  double position() const { return position_; }

 private:
  // The smallest code whose volts are at least / above `level` (volts rise with the code).
  uint32_t FirstCodeNotBelow(double level) const;
  uint32_t FirstCodeAbove(double level) const;
  // `side` of `level` as codes: those below the returned code, or those at or above it.
  std::pair<uint32_t, bool> CodeSide(Side side, double level) const;
  const uint16_t* codes_;
  size_t size_;
  double scale_, position_, shift_;
  double table_[TABLE_CODES];
  BlockRanges ranges_;  // empty until set
};

// Samples of a channel kept as computed volts (math, averages).
class VoltSamples {
 public:
  VoltSamples(const float* volts, size_t size) : volts_(volts), size_(size) {}
  size_t size() const { return size_; }
  double operator[](size_t i) const { return volts_[i]; }
  size_t Next(size_t from, Side side, double level) const;
  size_t Prev(size_t before, Side side, double level) const;

 private:
  const float* volts_;
  size_t size_;
};

// Level statistics of one pass over the samples.
struct Levels {
  double vmin, vmax, mean, rms;
  bool over_range;  // codes only: the converter's ends were reached
};
// Requires at least one sample. The code walk also sets the samples' block ranges.
Levels LevelsOf(CodeSamples& samples, uint16_t code_low, uint16_t code_high);
Levels LevelsOf(const VoltSamples& samples);

}  // namespace kvlayer
