// Hardware-information block and the serial number merged from it: one vendor
// request each on its own open of the link, with no bus-mode exchange first.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/hard_info.h"
#include "common/protocol_codes.h"
#include "usb/vendor_transfer.h"

using namespace kvusb;

extern "C" {

uint32_t KV_API dsoGetHardInfo(uint32_t DeviceIndex, uint8_t* Info) {
  kvplat::LinkCall call;
  if (Info == nullptr) return 0;
  return ReceiveVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_GET_HARD_INFO,
                           kv::HARD_INFO_VALUE, Info, kv::HARD_INFO_SIZE)
             ? 1
             : 0;
}

uint32_t KV_API dsoSetHardInfo(uint32_t DeviceIndex, const uint8_t* Info) {
  kvplat::LinkCall call;
  if (Info == nullptr) return 0;
  return SendVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_SET_HARD_INFO,
                        kv::HARD_INFO_VALUE, Info, kv::HARD_INFO_SIZE)
             ? 1
             : 0;
}

uint32_t KV_API dsoGetDeviceSN(uint32_t DeviceIndex, uint8_t* Serial) {
  kvplat::LinkCall call;
  if (Serial == nullptr) return 0;
  uint8_t block[kv::HARD_INFO_SIZE] = {};
  if (dsoGetHardInfo(DeviceIndex, block) == 0) return 0;
  return kv::MergeSerialNumber(block, Serial) ? 1 : 0;
}

}  // extern "C"
