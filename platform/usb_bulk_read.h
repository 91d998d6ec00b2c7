// A large bulk IN read on the libusb backend: the buffer is cut into
// transfers of BULK_PIECE bytes with up to BULK_IN_FLIGHT of them submitted
// at once, so the bus never waits for the host between pieces. A piece that
// fails, stalls, times out or comes back short fails the whole read and
// cancels the pieces still in flight.
#pragma once

#include <libusb.h>

#include <cstdint>

namespace kvplat::usb {

constexpr uint32_t BULK_PIECE = 64u << 10;
constexpr int BULK_IN_FLIGHT = 8;

// Reads `size` bytes from `endpoint` into `buffer`. Returns 0 with *moved =
// size, or the libusb error of the first piece that failed (a short piece
// is LIBUSB_ERROR_IO; a stall is LIBUSB_ERROR_PIPE). Each piece may take
// `timeout_ms`.
int ReadInFlight(libusb_context* context, libusb_device_handle* handle, uint8_t endpoint,
                 uint8_t* buffer, uint32_t size, unsigned timeout_ms, uint32_t* moved);

}  // namespace kvplat::usb
