// One vendor request on its own open of the device link: the shape of the
// exports that move persistent data and network settings.
#pragma once

#include <cstdint>

namespace kvusb {

// Sends `length` bytes of `buffer` host-to-device. `buffer` is the caller's
// working copy: the driver may write into it. False, with nothing sent, when
// the link cannot be opened; a request the driver rejects is not reported.
bool SendVendorData(uint16_t index, uint8_t request, uint16_t value, void* buffer,
                    uint32_t length);

// Reads `length` bytes device-to-host into `buffer`, which is cleared once
// the link is open, so a request that fails unreported yields zeros. False,
// with `buffer` untouched, when the link cannot be opened.
bool ReceiveVendorData(uint16_t index, uint8_t request, uint16_t value, void* buffer,
                       uint32_t length);

}  // namespace kvusb
