// Exports that only use the transport: search, connect and the bus switches.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/protocol_codes.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

constexpr uint16_t SEARCH_LINKS = 32;

uint32_t SendBusSwitch(uint32_t device, uint8_t request) {
  HANDLE handle = OpenDevice(static_cast<uint16_t>(device));
  if (handle == nullptr) return 0;
  uint8_t zeros[BUS_BUFFER_SIZE] = {};
  VendorRequest(handle, request, 0, DIRECTION_OUT, zeros, BUS_BUFFER_SIZE);
  CloseDevice(handle);
  return 1;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVSearchDevice(int16_t* entries) {
  kvplat::LinkCall call;
  uint16_t found = 0;
  for (uint16_t index = 0; index < SEARCH_LINKS; ++index) {
    HANDLE handle = OpenDevice(index);
    if (entries != nullptr) entries[index] = handle != nullptr ? 0 : -1;
    if (handle == nullptr) continue;
    CloseDevice(handle);
    ++found;
  }
  return found;
}

uint16_t KV_API dsoKVDeviceConnect(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  HANDLE handle = OpenDevice(static_cast<uint16_t>(DeviceIndex));
  if (handle == nullptr) return 0;
  CloseDevice(handle);
  return 1;
}

uint32_t KV_API dsoSetUSBBus(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendBusSwitch(DeviceIndex, kv::REQUEST_USB_BUS);
}

uint32_t KV_API dsoSetSPIBus(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendBusSwitch(DeviceIndex, kv::REQUEST_SPI_BUS);
}

}  // extern "C"
