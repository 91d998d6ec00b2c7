#include "sim/pacer.h"

#include <algorithm>

namespace kvsim {

Pacer::Pacer(double bits_per_second) : bits_per_second_(bits_per_second), next_(Clock::now()) {}

Pacer::Clock::time_point Pacer::Reserve(size_t payload) {
  if (bits_per_second_ <= 0.0) return Clock::now();
  auto wire_time = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>((payload + WIRE_OVERHEAD_BYTES) * 8) / bits_per_second_));
  next_ = std::max(next_, Clock::now() - wire_time * MAX_BURST);
  Clock::time_point when = next_;
  next_ += wire_time;
  return when;
}

}  // namespace kvsim
