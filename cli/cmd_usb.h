// kvscope usb scan, and the USB side of explaining "no instrument".
#pragma once

#include <cstdint>
#include <string>

namespace kvscope {

constexpr const char* UDEV_RULES_FILE = "70-kvscope.rules";

// Why USB instrument `index` did not open, when the USB bus can tell: the
// device is listed but refuses us (permission, busy, misfit). Empty when
// there is nothing to add, or in builds without USB.
std::string UsbOpenDiagnosis(uint32_t index);

}  // namespace kvscope
