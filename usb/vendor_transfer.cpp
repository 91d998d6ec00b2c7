#include "usb/vendor_transfer.h"

#include <cstring>

#include "usb/transport.h"

namespace kvusb {
namespace {

bool TransferOnce(uint16_t index, uint8_t request, uint16_t value, uint8_t direction,
                  void* buffer, uint32_t length) {
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return false;
  if (direction == DIRECTION_IN) std::memset(buffer, 0, length);
  VendorRequest(handle, request, value, direction, buffer, length);
  CloseDevice(handle);
  return true;
}

}  // namespace

bool SendVendorData(uint16_t index, uint8_t request, uint16_t value, void* buffer,
                    uint32_t length) {
  return TransferOnce(index, request, value, DIRECTION_OUT, buffer, length);
}

bool ReceiveVendorData(uint16_t index, uint8_t request, uint16_t value, void* buffer,
                       uint32_t length) {
  return TransferOnce(index, request, value, DIRECTION_IN, buffer, length);
}

}  // namespace kvusb
