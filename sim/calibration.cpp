#include "sim/calibration.h"

#include <algorithm>

#include "sim/switch_word.h"

namespace kvsim {
namespace {

constexpr size_t VALUES_PER_CHANNEL = 2 * VOLT_DIV_STEPS;
constexpr uint16_t FACTORY_LEVEL_AT_ZERO = 300;
constexpr uint16_t FACTORY_LEVEL_AT_FULL = 3800;
constexpr double FULL_LEVEL = (1u << LEVEL_BITS) - 1;

size_t RowIndex(unsigned channel, unsigned step) { return channel * VALUES_PER_CHANNEL + step * 2; }

}  // namespace

Calibration::Calibration() {
  for (unsigned channel = 0; channel < 4; ++channel) {
    for (unsigned step = 0; step < VOLT_DIV_STEPS; ++step) {
      auto trim = static_cast<uint16_t>(10 * channel + 4 * step);
      values_[RowIndex(channel, step)] = FACTORY_LEVEL_AT_ZERO + trim;
      values_[RowIndex(channel, step) + 1] = FACTORY_LEVEL_AT_FULL - trim;
    }
  }
}

void Calibration::Read(uint8_t* out, size_t size) const {
  size_t values = std::min(size / 2, CALIBRATION_VALUES);
  kv::PackCalibrationValues(values_.data(), values, out);
  std::fill(out + 2 * values, out + size, 0);
}

void Calibration::Write(const uint8_t* bytes, size_t size) {
  kv::UnpackCalibrationValues(bytes, std::min(size / 2, CALIBRATION_VALUES), values_.data());
}

LevelRow Calibration::Row(unsigned channel, unsigned volt_div_step) const {
  size_t i = RowIndex(channel, volt_div_step);
  return {values_[i], values_[i + 1]};
}

double Calibration::PositionOfLevel(unsigned channel, unsigned volt_div_step, uint16_t level) const {
  LevelRow row = Row(channel, volt_div_step);
  double span = static_cast<double>(row.at_full) - row.at_zero;
  double position = span == 0.0 ? level * MAX_POSITION / FULL_LEVEL
                                 : (static_cast<double>(level) - row.at_zero) * MAX_POSITION / span;
  return std::clamp(position, 0.0, static_cast<double>(MAX_POSITION));
}

uint16_t Calibration::LevelOfPosition(unsigned channel, unsigned volt_div_step, unsigned position) const {
  LevelRow row = Row(channel, volt_div_step);
  int span = static_cast<int>(row.at_full) - row.at_zero;
  return static_cast<uint16_t>(row.at_zero + span * static_cast<int>(position) / static_cast<int>(MAX_POSITION));
}

}  // namespace kvsim
