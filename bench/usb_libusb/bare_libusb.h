// What the benchmarks on the emulated USB bus share: starting again under
// umockdev-wrapper, and bare libusb on its own context and handle as the
// yardstick of the library's transfers.
#pragma once

#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/usb_emulation/emulated_instrument.h"

namespace kvbench {

// Starts this program again under umockdev-wrapper when it is not yet.
inline void EnterEmulation(char** argv) {
  std::string why;
  if (kvtest::usbemu::UnderUmockdev(&why)) return;
  std::vector<char*> args = {const_cast<char*>("umockdev-wrapper")};
  for (char** arg = argv; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror("umockdev-wrapper");
  std::exit(1);
}

// The emulated test instrument opened by bare libusb, interface 0 claimed.
class BareLibusb {
 public:
  BareLibusb() {
    libusb_init(&context_);
    handle_ = libusb_open_device_with_vid_pid(context_, kvtest::usbemu::TEST_VENDOR,
                                              kvtest::usbemu::TEST_PRODUCT);
    if (handle_ != nullptr) libusb_claim_interface(handle_, 0);
  }
  ~BareLibusb() {
    if (handle_ != nullptr) libusb_close(handle_);
    libusb_exit(context_);
  }
  BareLibusb(const BareLibusb&) = delete;
  BareLibusb& operator=(const BareLibusb&) = delete;

  // Null when the instrument did not open.
  libusb_device_handle* handle() const { return handle_; }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

}  // namespace kvbench
