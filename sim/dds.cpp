#include "sim/dds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/le_bytes.h"

namespace kvsim {
namespace {

constexpr uint16_t CODE_MASK = 0x0FFF;
constexpr uint16_t POWER_UP_DIVIDER = 48;
constexpr size_t POWER_UP_POINTS = 2083;  // one period of 1 kHz at divider 48
constexpr double POWER_UP_VOLTS = 1.0;
// A sample that falls on a point boundary takes the new point, whatever the
// rounding of the time product.
constexpr double POINT_EPSILON = 1e-6;

}  // namespace

double DdsVolts(uint16_t code) {
  return (static_cast<int>(code & CODE_MASK) - DDS_MIDSCALE_CODE) * DDS_VOLTS_PER_CODE;
}

Dds::Dds() : length_(POWER_UP_POINTS), divider_(POWER_UP_DIVIDER), on_(true) {
  for (size_t i = 0; i < POWER_UP_POINTS; ++i) {
    double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / POWER_UP_POINTS;
    memory_[i] = static_cast<uint16_t>(
        std::lround(DDS_MIDSCALE_CODE + POWER_UP_VOLTS / DDS_VOLTS_PER_CODE * std::sin(phase)));
  }
}

void Dds::WritePoints(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count && write_position_ < DDS_MEMORY_POINTS; ++i) {
    memory_[write_position_++] = kv::GetLE16(bytes + 2 * i);
  }
}

void Dds::FinishDownload(uint16_t count) {
  length_ = std::min<size_t>(count, DDS_MEMORY_POINTS);
  write_position_ = 0;
}

double Dds::PointRate() const {
  return divider_ == 0 ? DDS_FAST_POINT_RATE : DDS_DIVIDED_CLOCK / divider_;
}

double Dds::Frequency() const {
  if (!on_ || length_ == 0) return 0.0;
  auto [low, high] = VoltRange();
  double middle = (low + high) / 2.0;
  size_t crossings = 0;
  for (size_t i = 0; i < length_; ++i) {
    double before = DdsVolts(memory_[(i + length_ - 1) % length_]);
    if (before < middle && DdsVolts(memory_[i]) >= middle) ++crossings;
  }
  return PointRate() * static_cast<double>(crossings) / static_cast<double>(length_);
}

void Dds::Render(const Timeline& timeline, const Instants& run, float* volts) const {
  if (!on_ || length_ == 0) {
    std::fill(volts, volts + run.count, 0.0f);
    return;
  }
  const auto length = static_cast<double>(length_);
  double rate = PointRate();
  for (size_t i = 0; i < run.count; ++i) {
    double t = timeline.TimeOf(static_cast<double>(run.first) + static_cast<double>(i) + run.offset);
    // The table position in floating point: far out in time the count of
    // points played passes what a 64-bit integer holds.
    double index = std::fmod(std::floor(t * rate + POINT_EPSILON), length);
    if (index < 0) index += length;
    volts[i] = static_cast<float>(DdsVolts(memory_[static_cast<size_t>(index)]));
  }
}

std::pair<double, double> Dds::VoltRange() const {
  if (!on_ || length_ == 0) return {0.0, 0.0};
  auto [low, high] =
      std::minmax_element(memory_.begin(), memory_.begin() + static_cast<ptrdiff_t>(length_),
                          [](uint16_t a, uint16_t b) { return (a & CODE_MASK) < (b & CODE_MASK); });
  return {DdsVolts(*low), DdsVolts(*high)};
}

}  // namespace kvsim
