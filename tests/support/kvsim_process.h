// The kvsim program running for a test: a private device directory, a free
// UDP port, KV_DEVICE_DIR pointing at the directory while it lives, and a
// SIGTERM at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"

namespace kvtest {

class KvsimProcess {
 public:
  // Starts `program` with `args` added to --dir and --port 0, and waits for
  // its ready line. Throws when it does not come.
  KvsimProcess(const std::string& program, const std::vector<std::string>& args = {});
  ~KvsimProcess();

  uint16_t udp_port() const { return port_; }
  const std::string& directory() const { return dir_; }
  // Stops it with SIGTERM; its exit status.
  int Stop();
  // Kills it with SIGKILL at once, as a vanished instrument; safe to call
  // from another thread while the test talks to it. Stop() reaps it.
  void Kill();
  // Sends it `number` (SIGCONT thaws it after Freeze).
  void Signal(int number);
  // Freezes it as a hung instrument; returns once it answers nothing more.
  void Freeze();

 private:
  std::string dir_;
  std::optional<ScopedEnv> device_dir_env_;
  std::optional<ChildProcess> child_;
  uint16_t port_ = 0;
  bool stopped_ = false;
};

}  // namespace kvtest
