// One simulated instrument behind both front ends, assembled from the
// command-line options. kvsim runs one; tests run one in-process.
#pragma once

#include <memory>
#include <string>

#include "sim/lan_frontend.h"
#include "sim/model.h"
#include "sim/options.h"
#include "sim/usb_frontend.h"

namespace kvsim {

// The model's configuration from the command-line options.
ModelConfig ModelConfigOf(const SimOptions& options);

class Simulator {
 public:
  explicit Simulator(SimOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens the flash file, serves the device link and binds the UDP port.
  // False with the reason in *why; nothing is left running then.
  bool Start(std::string* why);
  // Stops both front ends; the link socket is removed.
  void Stop();

  // "kvsim: ready usb=q5102-N dir=DIR udp=127.0.0.1:PORT"
  std::string ReadyLine() const;

  Instrument& instrument() { return *instrument_; }
  const std::string& directory() const { return directory_; }
  const std::string& socket_path() const { return usb_->socket_path(); }
  uint16_t udp_port() const { return lan_->port(); }

 private:
  SimOptions options_;
  std::string directory_;
  std::unique_ptr<Instrument> instrument_;
  std::unique_ptr<UsbFrontend> usb_;
  std::unique_ptr<LanFrontend> lan_;
};

}  // namespace kvsim
