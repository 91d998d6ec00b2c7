// The USB backend of the device link: "\\.\q5102-N" is the N-th attached
// instrument (usb_bus.h order among the configured IDs). Handles are shared:
// one open libusb handle per instrument, interface 0 claimed (a kernel driver
// detached meanwhile), released after IDLE_RELEASE_MS without users, at
// unload, and once the device is gone.
#pragma once

#include <cstdint>
#include <string>

namespace kvplat::usb {

constexpr uint32_t IDLE_RELEASE_MS = 1000;
// How long the list of attached instruments is reused before it is read again.
constexpr uint32_t ENUMERATION_CACHE_MS = 300;
constexpr uint32_t DEFAULT_TIMEOUT_MS = 1000;

// Time-out of every transfer: KV_USB_TIMEOUT_MS when set to a positive
// number, else DEFAULT_TIMEOUT_MS. Read when a link is opened, so a change
// counts from the next open (every export opens its own).
unsigned TransferTimeoutMs();

// Why instrument `index` cannot be opened now, in words, and libusb's error
// code in *error (0 when it opens). Used to explain a failed open.
std::string ProbeInstrument(unsigned index, int* error);

// Closes every idle handle now (tests and benchmarks measure cold opens).
void ReleaseIdleHandles();

}  // namespace kvplat::usb
