// One vendor request on its own open of the device link: the shape of the
// exports that move persistent data and network settings.
#pragma once

#include <cstdint>

namespace kvusb {

// Sends `length` bytes of `data` host-to-device. True when the link opened
// and the driver accepted the request; false when the link cannot be opened
// (nothing sent) or the request failed.
bool SendVendorData(uint16_t index, uint8_t request, uint16_t value, const void* data,
                    uint32_t length);

// Reads `length` bytes device-to-host into `buffer`. True, with `buffer`
// filled, only when the link opened and all `length` bytes arrived;
// otherwise false with `buffer` untouched.
bool ReceiveVendorData(uint16_t index, uint8_t request, uint16_t value, void* buffer,
                       uint32_t length);

}  // namespace kvusb
