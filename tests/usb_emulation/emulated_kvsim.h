// Takes the place of the kvsim program in the end-to-end tests: the same
// kvsim options, but the instrument is on the emulated USB bus. While it
// lives the device directory is an empty private directory (so no socket
// link shadows it) and KV_USB_IDS names the emulated instrument.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/usb_emulation/emulated_instrument.h"

namespace kvtest::usbemu {

class EmulatedKvsim {
 public:
  // `program` is unused: the model runs in this process. Throws when the
  // program does not run under umockdev-wrapper or the options are wrong.
  explicit EmulatedKvsim(const std::string& program, const std::vector<std::string>& args = {});
  ~EmulatedKvsim();

  const std::string& directory() const { return dir_; }
  EmulatedInstrument& device() { return *device_; }

 private:
  std::string dir_;
  std::optional<ScopedEnv> device_dir_env_;
  std::optional<ScopedEnv> ids_env_;
  std::unique_ptr<EmulatedInstrument> device_;
};

// A placement on bus 1 not used before in this process, so a new device
// never takes the place of one the host still has open.
Placement NextPlacement(uint8_t bus = 1);

}  // namespace kvtest::usbemu
