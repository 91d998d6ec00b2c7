// The 512 KiB flash image: 8192 vendor requests of 64 bytes on one open of
// the link, in buffer order. Nothing in a piece says where it belongs; the
// instrument stores the pieces in the order they arrive.
#include <cstring>

#include "KVHardDll.h"
#include "common/protocol_codes.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

constexpr uint32_t FLASH_PIECE_SIZE = 64;
constexpr uint32_t FLASH_PIECES = 8192;

// Writes `source` to the instrument when given, else reads into `target`.
// Every piece passes through a working buffer: a written image is never
// touched by what the driver returns, and a read piece whose request fails
// unreported comes back as zeros.
uint32_t TransferFlash(uint16_t index, const uint8_t* source, uint8_t* target) {
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return 0;
  uint8_t request = source != nullptr ? kv::REQUEST_WRITE_FLASH : kv::REQUEST_READ_FLASH;
  uint8_t direction = source != nullptr ? DIRECTION_OUT : DIRECTION_IN;
  uint8_t piece[FLASH_PIECE_SIZE];
  for (uint32_t offset = 0; offset < FLASH_PIECES * FLASH_PIECE_SIZE; offset += FLASH_PIECE_SIZE) {
    if (source != nullptr) {
      std::memcpy(piece, source + offset, FLASH_PIECE_SIZE);
    } else {
      std::memset(piece, 0, FLASH_PIECE_SIZE);
    }
    VendorRequest(handle, request, kv::FLASH_VALUE, direction, piece, FLASH_PIECE_SIZE);
    if (target != nullptr) std::memcpy(target + offset, piece, FLASH_PIECE_SIZE);
  }
  CloseDevice(handle);
  return 1;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint32_t KV_API dsoWriteFlash(uint32_t DeviceIndex, const uint8_t* image) {
  if (image == nullptr) return 0;
  return TransferFlash(static_cast<uint16_t>(DeviceIndex), image, nullptr);
}

uint32_t KV_API dsoReadFlash(uint32_t DeviceIndex, uint8_t* image) {
  if (image == nullptr) return 0;
  return TransferFlash(static_cast<uint16_t>(DeviceIndex), nullptr, image);
}

}  // extern "C"
