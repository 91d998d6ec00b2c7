// The instrument's network side as the USB and LAN requests leave it: the
// LAN enable byte, the 20-byte network settings record (kept as it arrives),
// the connection mode last asked for, WiFi power and resets, and the restart
// status that tells a LAN client the module restarted with new settings.
// The record's layout is common/net_settings.h; the instrument only keeps it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/net_settings.h"

namespace kvsim {

constexpr size_t NET_RECORD_SIZE = kv::NET_SETTINGS_RECORD_SIZE;
using NetRecord = std::array<uint8_t, NET_RECORD_SIZE>;

class Network {
 public:
  // Factory settings: 192.168.1.100, second 192.168.1.1, third
  // 255.255.255.0, port 5000, MAC 02:4B:56:53:49:4D; LAN enabled.
  Network();

  uint8_t lan_enable() const { return lan_enable_; }
  void SetLanEnable(uint8_t value) { lan_enable_ = value; }

  const NetRecord& record() const { return record_; }
  // New settings restart the LAN module; the next restart-status query reports it.
  void SetRecord(const NetRecord& record);

  uint8_t connection_mode() const { return connection_mode_; }
  void SetConnectionMode(uint8_t command) { connection_mode_ = command; }
  bool wifi_power() const { return wifi_power_; }
  void PowerWifi() { wifi_power_ = true; }
  unsigned wifi_resets() const { return wifi_resets_; }
  void ResetWifi();

  // 1 when the module restarted since the last call (which clears it), else 0.
  uint8_t TakeRestartStatus();

 private:
  NetRecord record_{};
  uint8_t lan_enable_ = 1;
  uint8_t connection_mode_ = 0;
  bool wifi_power_ = false;
  unsigned wifi_resets_ = 0;
  bool restarted_ = false;
};

}  // namespace kvsim
