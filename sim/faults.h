// Faults the simulator can inject, so clients can be tried against an
// instrument that misbehaves the way real ones do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kvsim {

struct Faults {
  double drop_rate = 0.0;                           // share of LAN datagrams never sent, 0..1
  double dup_rate = 0.0;                            // share of LAN datagrams sent twice
  double reorder_rate = 0.0;                        // share sent after the next datagram of their answer
  std::chrono::microseconds reply_delay{0};         // before each answer or sample stream
  int refuse_opens_after = -1;                      // link opens that succeed before all are refused; -1 never
  std::chrono::microseconds flash_write_delay{0};   // per 64-byte flash write
};

// Chooses the datagrams a fault hits (dropped, doubled, held back) from a
// seed alone, so a run repeats exactly.
class DropDecider {
 public:
  DropDecider(double rate, uint64_t seed);
  bool Drop();

 private:
  double rate_;
  uint64_t stream_;
  uint64_t counter_ = 0;
};

// A sleep that Interrupt() cuts short, so a stopping simulator never waits
// for an injected delay to run out.
class Sleeper {
 public:
  // False when interrupted (at once if it was before).
  bool SleepFor(std::chrono::microseconds duration);
  void Interrupt();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

}  // namespace kvsim
