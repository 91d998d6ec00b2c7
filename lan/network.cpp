// The instrument's network side over LAN: settings record, LAN enable flag,
// restart status and WiFi reset. No export pauses.
#include "KVLANDll.h"
#include "common/lan_packets.h"
#include "common/net_settings.h"
#include "common/network_packets.h"
#include "lan/transport.h"

using namespace kvlan;

namespace {

// Bytes of each reply the exports read.
constexpr size_t LAN_ENABLE_BYTES = 1;
constexpr size_t RESTART_STATUS_BYTES = 2;

}  // namespace

extern "C" {

uint16_t KV_API dsoLANModeSetIPAddr(uint32_t DeviceIndex, uint32_t FirstAddress,
                                    uint32_t SecondAddress, uint32_t ThirdAddress, uint16_t Port,
                                    const uint8_t* Mac) {
  if (Mac == nullptr) return 0;
  return SendRequest(DeviceIndex, kv::LanNetSettingsPacket(kv::NetSettingsFromArguments(
                                      FirstAddress, SecondAddress, ThirdAddress, Port, Mac)));
}

uint16_t KV_API dsoLANModeGetIPAddr(uint32_t DeviceIndex, uint32_t* FirstAddress,
                                    uint32_t* SecondAddress, uint32_t* ThirdAddress,
                                    uint16_t* Port, uint8_t* Mac) {
  kv::NetSettingsCells cells{FirstAddress, SecondAddress, ThirdAddress, Port, Mac};
  if (!cells.Usable()) return 0;
  Reply reply;
  if (!Query(DeviceIndex, kv::LanNetSettingsQueryPacket(), reply, {},
             kv::NET_SETTINGS_RECORD_SIZE)) {
    return 0;
  }
  kv::StoreNetSettings(kv::UnpackNetSettingsRecord(reply.data()), cells);
  return 1;
}

uint16_t KV_API dsoLANGetLanEnable(uint32_t DeviceIndex, uint16_t* Enable) {
  if (Enable == nullptr) return 0;
  Reply reply;
  if (!Query(DeviceIndex, kv::LanEnableQueryPacket(), reply, {}, LAN_ENABLE_BYTES)) return 0;
  *Enable = reply[0];
  return 1;
}

uint16_t KV_API dsoLANResetWIFI(uint32_t DeviceIndex) {
  return SendRequest(DeviceIndex, kv::ResetWifiPacket());
}

uint16_t KV_API dsoLANGetRestartLANStatus(uint32_t DeviceIndex) {
  Reply reply;
  Query(DeviceIndex, kv::QueryPacket(kv::LAN_RESTART_STATUS_QUERY), reply, {},
        RESTART_STATUS_BYTES);
  return kv::RestartStatusFromReply(reply.data());
}

}  // extern "C"
