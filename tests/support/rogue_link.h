// A device-link server that misbehaves on purpose, for tests of time-outs:
// it serves q5102-<index> in a private directory (a TestDevice's) and reads
// every request, then answers according to its mode.
#pragma once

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

 private:
  void Run();
  bool Answer(int fd);

  Mode mode_;
  std::string path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace kvtest
