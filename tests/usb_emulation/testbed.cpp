#include "tests/usb_emulation/testbed.h"

#include <umockdev.h>

namespace kvtest::usbemu {

UMockdevTestbed* Testbed() {
  static UMockdevTestbed* const testbed = umockdev_testbed_new();
  return testbed;
}

}  // namespace kvtest::usbemu
