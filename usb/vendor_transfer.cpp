#include "usb/vendor_transfer.h"

#include "usb/transport.h"

namespace kvusb {
namespace {

bool TransferOnce(uint16_t index, uint8_t request, uint16_t value, uint8_t direction,
                  void* buffer, uint32_t length) {
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return false;
  bool complete = VendorRequest(handle, request, value, direction, buffer, length);
  CloseDevice(handle);
  return complete;
}

}  // namespace

bool SendVendorData(uint16_t index, uint8_t request, uint16_t value, const void* data,
                    uint32_t length) {
  // A host-to-device request only reads its buffer.
  return TransferOnce(index, request, value, DIRECTION_OUT, const_cast<void*>(data), length);
}

bool ReceiveVendorData(uint16_t index, uint8_t request, uint16_t value, void* buffer,
                       uint32_t length) {
  return TransferOnce(index, request, value, DIRECTION_IN, buffer, length);
}

}  // namespace kvusb
