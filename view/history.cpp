#include "view/history.h"

#include <algorithm>

namespace kvview {

History::History(size_t depth, uint64_t sample_budget)
    : depth_(std::max<size_t>(1, depth)), budget_(sample_budget) {}

uint64_t History::Samples(const Frame& frame) {
  uint64_t n = 0;
  for (const auto& codes : frame.codes) n += codes.size();
  return n;
}

void History::Add(std::shared_ptr<const Frame> frame) {
  if (!frame) return;
  samples_ += Samples(*frame);
  frames_.push_front(std::move(frame));
  if (position_ > 0) ++position_;
  while (frames_.size() > 1 && (frames_.size() > depth_ || samples_ > budget_)) {
    samples_ -= Samples(*frames_.back());
    frames_.pop_back();
  }
  position_ = std::min(position_, frames_.size() - 1);
}

std::shared_ptr<const Frame> History::Step(int delta) {
  if (frames_.empty()) return nullptr;
  const long last = static_cast<long>(frames_.size()) - 1;
  position_ = static_cast<size_t>(std::clamp(static_cast<long>(position_) + delta, 0L, last));
  return frames_[position_];
}

}  // namespace kvview
