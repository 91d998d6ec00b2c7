#include "sim/faults.h"

#include "sim/random.h"

namespace kvsim {

DropDecider::DropDecider(double rate, uint64_t seed) : rate_(rate), stream_(Scramble(~seed)) {}

bool DropDecider::Drop() {
  if (rate_ <= 0.0) return false;
  return UnitInterval(Scramble(stream_ + counter_++)) < rate_;
}

bool Sleeper::SleepFor(std::chrono::microseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return interrupted_; });
}

void Sleeper::Interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  wake_.notify_all();
}

}  // namespace kvsim
