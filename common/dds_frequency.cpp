#include "common/dds_frequency.h"

#include <cmath>

namespace kv {
namespace {

constexpr double MAX_POINTS = DDS_MAX_TABLE_LENGTH;

// One period per table, played through the divider.
DdsFrequency LowRange(double f) {
  DdsFrequency result;
  double period = 1.0 / f;
  double divider = std::trunc(period * DDS_DIVIDER_SCALE);
  double length = divider != 0 ? std::trunc(period * DDS_DIVIDED_RATE / divider)
                               : std::trunc(period * DDS_POINT_RATE);
  result.divider = static_cast<uint16_t>(divider);
  result.table_length = static_cast<uint16_t>(std::fmin(length, MAX_POINTS));
  result.periods = 1;
  return result;
}

// As many whole periods of q points as fit the table: the smallest P of 1 or
// more with (P + 1) * q above the table size. The product grows with P, so an
// estimate corrected in both directions gives the same P as counting up from
// 1, without a loop of up to 2^31 steps near the frequency limit.
double PeriodsThatFit(double q) {
  double p = std::fmax(1.0, std::floor(MAX_POINTS / q) - 1.0);
  while (p > 1.0 && p * q > MAX_POINTS) p -= 1.0;
  while ((p + 1.0) * q <= MAX_POINTS) p += 1.0;
  return p;
}

// Several periods per table at the full point rate.
DdsFrequency HighRange(double f) {
  DdsFrequency result;
  double q = DDS_POINT_RATE / f;
  double periods = PeriodsThatFit(q);
  result.divider = 0;
  result.table_length = static_cast<uint16_t>(std::fmin(std::trunc(periods * q), MAX_POINTS));
  result.periods = static_cast<uint32_t>(periods);
  return result;
}

}  // namespace

double DdsPointRate(uint16_t divider) {
  return divider == 0 ? DDS_POINT_RATE : DDS_DIVIDED_RATE / divider;
}

double DdsPlayedFrequency(uint16_t divider, uint16_t points, uint32_t periods) {
  return points == 0 ? 0.0 : DdsPointRate(divider) * periods / points;
}

std::optional<DdsFrequency> ComputeDdsFrequency(double hertz) {
  double f = hertz;
  if (std::isnan(f) || std::fabs(f) < 1.0) f = 1.0;
  if (std::isinf(f) || f < 0 || f >= DDS_FREQUENCY_LIMIT) return std::nullopt;
  return f <= DDS_LOW_RANGE_LIMIT ? LowRange(f) : HighRange(f);
}

}  // namespace kv
