// Spaces datagrams at a line rate. Each datagram occupies the wire for its
// payload plus UDP, IPv4 and Ethernet framing (preamble, header, check
// sequence and inter-frame gap), as it would on a real link.
#pragma once

#include <chrono>
#include <cstddef>

namespace kvsim {

constexpr size_t WIRE_OVERHEAD_BYTES = 8 + 20 + 14 + 4 + 8 + 12;
constexpr double DEFAULT_LINE_RATE = 100e6;  // bits per second

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `bits_per_second` 0 sends without pauses. The first datagram may leave at once.
  explicit Pacer(double bits_per_second);

  // When the next datagram of `payload` bytes may leave. A sender that fell
  // behind catches up with at most MAX_BURST datagrams back to back; it never
  // gets ahead of the line rate counted from the first datagram.
  Clock::time_point Reserve(size_t payload);

  static constexpr int MAX_BURST = 16;

 private:
  double bits_per_second_;
  Clock::time_point next_;
};

}  // namespace kvsim
