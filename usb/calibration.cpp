// Calibration table: one vendor request on its own open of the link, with no
// bus-mode exchange first.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/calibration.h"
#include "common/protocol_codes.h"
#include "usb/vendor_transfer.h"

namespace kvusb {
namespace {


// A count the working buffer cannot hold, or values without a table.
bool CalibrationRefused(const uint16_t* table, uint16_t count) {
  return count > kv::MAX_CALIBRATION_VALUES || (table == nullptr && count > 0);
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVReadCalibrationData(uint32_t DeviceIndex, uint16_t* Table, uint16_t Count) {
  kvplat::LinkCall call;
  if (CalibrationRefused(Table, Count)) return 0;
  uint8_t bytes[kv::CALIBRATION_BUFFER_SIZE];
  if (!ReceiveVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_CALIBRATION,
                         kv::CALIBRATION_VALUE, bytes, Count * 2u)) {
    return 0;
  }
  kv::UnpackCalibrationValues(bytes, Count, Table);
  return 1;
}

uint16_t KV_API dsoKVWriteCalibrationData(uint32_t DeviceIndex, const uint16_t* Table,
                                          uint16_t Count) {
  kvplat::LinkCall call;
  if (CalibrationRefused(Table, Count)) return 0;
  uint8_t bytes[kv::CALIBRATION_BUFFER_SIZE];
  kv::PackCalibrationValues(Table, Count, bytes);
  return SendVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_CALIBRATION,
                        kv::CALIBRATION_VALUE, bytes, Count * 2u)
             ? 1
             : 0;
}

}  // extern "C"
