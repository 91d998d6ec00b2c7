// The last records captured, newest first, to step back through: at most
// `depth` of them and at most `sample_budget` samples (all channels)
// together, so long records keep memory bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "view/frame.h"

namespace kvview {

constexpr size_t HISTORY_DEPTH = 32;
constexpr uint64_t HISTORY_SAMPLE_BUDGET = uint64_t{64} << 20;

class History {
 public:
  explicit History(size_t depth = HISTORY_DEPTH, uint64_t sample_budget = HISTORY_SAMPLE_BUDGET);

  // Keeps `frame` as the newest, dropping the oldest beyond the limits (the
  // newest is always kept). While stepped back, the record shown stays.
  void Add(std::shared_ptr<const Frame> frame);
  // Moves `delta` records back in time (negative: forward), held at the
  // ends; returns the record there (null when there is none).
  std::shared_ptr<const Frame> Step(int delta);
  // Back to the newest record.
  void Live() { position_ = 0; }

  // 0: the newest record; n: n records before it.
  size_t position() const { return position_; }
  size_t size() const { return frames_.size(); }

 private:
  static uint64_t Samples(const Frame& frame);

  size_t depth_;
  uint64_t budget_;
  uint64_t samples_ = 0;
  std::deque<std::shared_ptr<const Frame>> frames_;  // newest first
  size_t position_ = 0;
};

}  // namespace kvview
