#include "tests/usb_emulation/emulated_kvsim.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace kvtest::usbemu {

Placement NextPlacement(uint8_t bus) {
  static std::atomic<int> next{2};
  int n = next++;
  Placement placement;
  placement.bus = bus;
  placement.devnum = static_cast<uint8_t>(n);
  placement.port = static_cast<uint8_t>(n);
  return placement;
}

EmulatedKvsim::EmulatedKvsim(const std::string&, const std::vector<std::string>& args) {
  std::string why;
  if (!UnderUmockdev(&why)) throw std::runtime_error(why);
  char dir[] = "/tmp/kvusb-emu-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("cannot make a device directory");
  dir_ = dir;
  device_dir_env_.emplace("KV_DEVICE_DIR", dir);
  ids_env_.emplace("KV_USB_IDS", TEST_IDS);
  DescriptorSpec spec{TEST_VENDOR, TEST_PRODUCT};
  spec.full_speed = std::find(args.begin(), args.end(), "--full-speed") != args.end();
  device_ = std::make_unique<EmulatedInstrument>(spec, NextPlacement(), args);
}

EmulatedKvsim::~EmulatedKvsim() {
  device_.reset();
  rmdir(dir_.c_str());
}

}  // namespace kvtest::usbemu
