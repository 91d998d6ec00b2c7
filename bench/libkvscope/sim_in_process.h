// kvsim in the benchmark's own process, its device links in a private
// folder that KV_DEVICE_DIR names while it runs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace kvbench {

class SimInProcess {
 public:
  explicit SimInProcess(double drop_rate = 0) : SimInProcess(Faults(drop_rate)) {}
  explicit SimInProcess(const kvsim::Faults& faults) {
    char dir[] = "/tmp/kvlayer-bench-XXXXXX";
    if (mkdtemp(dir) != nullptr) directory_ = dir;
    setenv("KV_DEVICE_DIR", (directory_ + "/devices").c_str(), 1);
    kvsim::SimOptions options;
    options.directory = directory_ + "/devices";
    options.port = 0;
    options.faults = faults;
    sim_ = std::make_unique<kvsim::Simulator>(options);
    std::string why;
    ready_ = !directory_.empty() && sim_->Start(&why);
  }
  ~SimInProcess() {
    sim_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  SimInProcess(const SimInProcess&) = delete;
  SimInProcess& operator=(const SimInProcess&) = delete;

  static kvsim::Faults Faults(double drop_rate) {
    kvsim::Faults faults;
    faults.drop_rate = drop_rate;
    return faults;
  }

  bool ready() const { return ready_; }
  uint16_t port() const { return sim_->udp_port(); }
  std::string lan_address() const { return "lan:127.0.0.1:" + std::to_string(port()); }

 private:
  std::string directory_;
  std::unique_ptr<kvsim::Simulator> sim_;
  bool ready_ = false;
};

}  // namespace kvbench
