// Version numbers: two status queries and one vendor request.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/protocol_codes.h"
#include "common/versions.h"
#include "usb/transport.h"
#include "usb/vendor_transfer.h"

namespace kvusb {
namespace {

constexpr uint32_t MODULE_VERSION_SIZE = 2;

// The query's first reply block decoded by `decode`; 0 when it does not arrive.
uint16_t QueryVersion(uint32_t device, uint8_t code, uint16_t (*decode)(const uint8_t*)) {
  uint8_t reply[REPLY_SIZE];
  if (!QueryDevice(static_cast<uint16_t>(device), code, reply)) return 0;
  return decode(reply);
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoGetFPGAVersion(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return QueryVersion(DeviceIndex, kv::QUERY_FPGA_VERSION, kv::FpgaVersionFromReply);
}

uint16_t KV_API dsoGetHardVersion(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return QueryVersion(DeviceIndex, kv::QUERY_HARD_VERSION, kv::HardVersionFromReply);
}

uint16_t KV_API dsoGetUSBModulVersion(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  uint8_t bytes[MODULE_VERSION_SIZE];
  if (!ReceiveVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_MODULE_VERSION,
                         kv::MODULE_VERSION_VALUE, bytes, MODULE_VERSION_SIZE)) {
    return 0;
  }
  return kv::ModuleVersionFromBytes(bytes);
}

}  // extern "C"
