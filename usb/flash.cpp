// The 512 KiB flash image: 8192 vendor requests of 64 bytes on one open of
// the link, in buffer order. Nothing in a piece says where it belongs; the
// instrument stores the pieces in the order they arrive.
#include <cstring>
#include <memory>
#include <new>

#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/protocol_codes.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

constexpr uint32_t FLASH_PIECE_SIZE = 64;
constexpr uint32_t FLASH_PIECES = 8192;
constexpr uint32_t FLASH_SIZE = FLASH_PIECE_SIZE * FLASH_PIECES;

// Moves the image piece by piece in `direction`. The first piece that fails
// ends the transfer: a later piece would land in the wrong place, since the
// instrument stores them in arrival order. 1 when every piece went through.
uint32_t TransferFlash(uint16_t index, uint8_t request, uint8_t direction, uint8_t* image) {
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return 0;
  bool complete = true;
  for (uint32_t offset = 0; complete && offset < FLASH_SIZE; offset += FLASH_PIECE_SIZE) {
    complete = VendorRequest(handle, request, kv::FLASH_VALUE, direction, image + offset,
                             FLASH_PIECE_SIZE);
  }
  CloseDevice(handle);
  return complete ? 1 : 0;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint32_t KV_API dsoWriteFlash(uint32_t DeviceIndex, const uint8_t* image) {
  kvplat::LinkCall call;
  if (image == nullptr) return 0;
  // A host-to-device request only reads its piece of the image.
  return TransferFlash(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_WRITE_FLASH, DIRECTION_OUT,
                       const_cast<uint8_t*>(image));
}

uint32_t KV_API dsoReadFlash(uint32_t DeviceIndex, uint8_t* image) {
  kvplat::LinkCall call;
  if (image == nullptr) return 0;
  // Read into a working image, so the caller's buffer changes only when the
  // whole image arrived.
  std::unique_ptr<uint8_t[]> staged(new (std::nothrow) uint8_t[FLASH_SIZE]);
  if (staged == nullptr ||
      TransferFlash(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_READ_FLASH, DIRECTION_IN,
                    staged.get()) == 0) {
    return 0;
  }
  std::memcpy(image, staged.get(), FLASH_SIZE);
  return 1;
}

}  // extern "C"
