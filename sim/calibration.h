// The calibration table the instrument keeps: 4096 16-bit values, carried
// low byte first. Its first 72 values are the channel level table the
// libraries interpolate positions from: channel c at volts-per-division step
// v has the row (level at position 0, level at position 255) at values
// c * 18 + v * 2 and c * 18 + v * 2 + 1. The instrument reads the same rows
// back to turn a position level into a position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/calibration.h"

namespace kvsim {

constexpr size_t CALIBRATION_VALUES = kv::MAX_CALIBRATION_VALUES;  // one transfer moves them all
constexpr unsigned LEVEL_BITS = 12;
constexpr unsigned MAX_POSITION = 255;

struct LevelRow {
  uint16_t at_zero = 0;
  uint16_t at_full = 0;
};

class Calibration {
 public:
  // Factory rows: levels that span most of the 12-bit range, a little
  // different per channel and step as a calibrated instrument's would.
  Calibration();

  // Copies the values that fit `size` bytes (low byte first) into `out`;
  // bytes beyond the table, and an odd last byte, read 0.
  void Read(uint8_t* out, size_t size) const;
  // Stores the whole values in `size` bytes from the start of the table;
  // values beyond it, and an odd last byte, are dropped.
  void Write(const uint8_t* bytes, size_t size);

  uint16_t value(size_t i) const { return values_[i]; }
  LevelRow Row(unsigned channel, unsigned volt_div_step) const;
  // The position (0.0 to 255.0, clamped) that a 12-bit level stands for in
  // the channel's row. A flat row maps the 12-bit range onto 0..255.
  double PositionOfLevel(unsigned channel, unsigned volt_div_step, uint16_t level) const;
  // The level the libraries compute for `position` from the row.
  uint16_t LevelOfPosition(unsigned channel, unsigned volt_div_step, unsigned position) const;

 private:
  std::array<uint16_t, CALIBRATION_VALUES> values_{};
};

}  // namespace kvsim
