/*
 * Hands answers out in push order once their due times pass; one condition variable wakes the
 * consumer for a new answer or a stop.
 */
#include "sim/delayed_answers.h"

#include <algorithm>

namespace kvsim {

void DelayedAnswers::Push(DelayedAnswer answer) {
  std::lock_guard lock(mutex_);
  // An answer due at 5 ms behind one due at 8 ms moves to 8 ms.
  if (!queue_.empty()) answer.due = std::max(answer.due, queue_.back().due);
  queue_.push_back(std::move(answer));
  wake_.notify_all();
}

std::optional<DelayedAnswer> DelayedAnswers::Next() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Tested before the queue, so a stop abandons answers still waiting.
    if (stopped_) return std::nullopt;
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = queue_.front().due;
    if (std::chrono::steady_clock::now() >= due) break;
    wake_.wait_until(lock, due);
  }
  DelayedAnswer answer = std::move(queue_.front());
  queue_.pop_front();
  return answer;
}

void DelayedAnswers::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  wake_.notify_all();
}

}  // namespace kvsim
