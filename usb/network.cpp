// The instrument's network side, prepared over USB: LAN enable byte and
// network settings by vendor request, LAN and WiFi switches by bulk command.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/net_settings.h"
#include "common/network_packets.h"
#include "common/protocol_codes.h"
#include "usb/transport.h"
#include "usb/vendor_transfer.h"

namespace kvusb {
namespace {


// The writing requests select bus mode 1 on their own open first.
uint16_t SetNetworkData(uint32_t device, uint16_t value, uint8_t* data, uint32_t length) {
  uint16_t index = static_cast<uint16_t>(device);
  SelectBusMode(index, BUS_MODE_COMMAND);
  return SendVendorData(index, kv::REQUEST_SET_NETWORK, value, data, length) ? 1 : 0;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoSetLANEnable(uint32_t DeviceIndex, uint32_t Value) {
  kvplat::LinkCall call;
  uint8_t enable = static_cast<uint8_t>(Value);
  return SetNetworkData(DeviceIndex, kv::LAN_ENABLE_VALUE, &enable, sizeof enable);
}

uint16_t KV_API dsoGetLANEnable(uint32_t DeviceIndex, uint16_t* Enable) {
  kvplat::LinkCall call;
  if (Enable == nullptr) return 0;
  uint8_t enable = 0;
  if (!ReceiveVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_GET_NETWORK,
                         kv::LAN_ENABLE_VALUE, &enable, sizeof enable)) {
    return 0;
  }
  *Enable = enable;
  return 1;
}

uint16_t KV_API dsoUSBModeSetIPAddr(uint32_t DeviceIndex, uint32_t FirstAddress,
                                    uint32_t SecondAddress, uint32_t ThirdAddress,
                                    uint16_t Port, const uint8_t* Mac) {
  kvplat::LinkCall call;
  if (Mac == nullptr) return 0;
  uint8_t record[kv::NET_SETTINGS_RECORD_SIZE];
  kv::PackNetSettingsRecord(
      kv::NetSettingsFromArguments(FirstAddress, SecondAddress, ThirdAddress, Port, Mac), record);
  return SetNetworkData(DeviceIndex, kv::NET_SETTINGS_VALUE, record, sizeof record);
}

uint16_t KV_API dsoUSBModeGetIPAddr(uint32_t DeviceIndex, uint32_t* FirstAddress,
                                    uint32_t* SecondAddress, uint32_t* ThirdAddress,
                                    uint16_t* Port, uint8_t* Mac) {
  kvplat::LinkCall call;
  kv::NetSettingsCells cells{FirstAddress, SecondAddress, ThirdAddress, Port, Mac};
  if (!cells.Usable()) return 0;
  uint8_t record[kv::NET_SETTINGS_RECORD_SIZE];
  if (!ReceiveVendorData(static_cast<uint16_t>(DeviceIndex), kv::REQUEST_GET_NETWORK,
                         kv::NET_SETTINGS_VALUE, record, sizeof record)) {
    return 0;
  }
  kv::StoreNetSettings(kv::UnpackNetSettingsRecord(record), cells);
  return 1;
}

uint16_t KV_API dsoOpenLan(uint32_t DeviceIndex, uint16_t Mode) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::OpenLanPacket(Mode));
}

uint16_t KV_API dsoOpenWIFIPower(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::WifiPowerPacket());
}

uint16_t KV_API dsoResetWIFI(uint32_t DeviceIndex) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::ResetWifiPacket());
}

}  // extern "C"
