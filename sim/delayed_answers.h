// Answers held for the reply delay: the requests that follow are served at
// once, and each answer leaves when its time comes, as over a slow path.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "sim/acquisition.h"

#include <vector>

namespace kvsim {

struct DelayedAnswer {
  std::chrono::steady_clock::time_point due;
  std::vector<uint8_t> reply;  // a reply datagram, or empty for a sample run
  SampleRun samples;
  sockaddr_in peer{};
};

class DelayedAnswers {
 public:
  // Answers are queued in the order of their requests; each is due no
  // earlier than the one before.
  void Push(DelayedAnswer answer);
  // Waits for the next answer and its time; nullopt once stopped.
  std::optional<DelayedAnswer> Next();
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DelayedAnswer> queue_;
  bool stopped_ = false;
};

}  // namespace kvsim
