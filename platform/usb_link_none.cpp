// Builds without libusb have no USB backend: every link is a socket.
#include "platform/link_backend.h"

namespace kvplat::link {
const Backend* const USB_BACKEND = nullptr;
void ReleaseIdleInstruments() {}
}  // namespace kvplat::link
