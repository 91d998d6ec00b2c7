// A device-link server that misbehaves on purpose, for tests of time-outs:
// it serves q5102-<index> in a private directory (a TestDevice's) and reads
// every request, then answers according to its mode.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace kvtest {

class RogueLink {
 public:
  enum Mode {
    STALL,         // never answers and never closes
    HALF_PAYLOAD,  // claims the whole output buffer, sends half of it, stalls
    HOLD_CLOSE,    // answers "ok" in full but never acknowledges the client's close
  };

  RogueLink(const std::string& dir, unsigned index, Mode mode);
  ~RogueLink();
  RogueLink(const RogueLink&) = delete;
  RogueLink& operator=(const RogueLink&) = delete;

  // Connections accepted so far, counting every one a client has made by
  // now (waits until none is left in the listen queue).
  int Connections();

 private:
  void Run();
  bool Answer(int fd);

  Mode mode_;
  std::string path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> accepting_{false};  // between the wake-up and the count
};

}  // namespace kvtest
