// NetSettingsRecord: the instrument's network settings as one 20-byte record,
// carried by vendor request over USB and inside a datagram over LAN.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

constexpr size_t NET_SETTINGS_RECORD_SIZE = 20;
constexpr size_t MAC_SIZE = 6;

// The export arguments the record carries. The first address is the
// instrument's IP address; all three are treated alike.
struct NetSettings {
  uint32_t first_address = 0;
  uint32_t second_address = 0;
  uint32_t third_address = 0;
  uint16_t port = 0;
  uint8_t mac[MAC_SIZE] = {};
};

// Each 32-bit address travels as two 16-bit halves, the upper half first and
// each half low byte first; the third address comes before the second.
// | offset | width | field                                        |
// |--------|-------|----------------------------------------------|
// | 0      | 4     | first address: bits 16-23, 24-31, 0-7, 8-15  |
// | 4      | 4     | third address, same layout                   |
// | 8      | 4     | second address, same layout                  |
// | 12     | 2     | port, low byte first                         |
// | 14     | 6     | MAC bytes 1, 0, 3, 2, 5, 4 (pairs swapped)   |
void PackNetSettingsRecord(const NetSettings& settings, uint8_t* record);

// The exact inverse of PackNetSettingsRecord.
NetSettings UnpackNetSettingsRecord(const uint8_t* record);

// The settings as the export arguments give them; `mac` points to MAC_SIZE bytes.
NetSettings NetSettingsFromArguments(uint32_t first_address, uint32_t second_address,
                                     uint32_t third_address, uint16_t port, const uint8_t* mac);

// The caller's cells that a settings read fills.
struct NetSettingsCells {
  uint32_t* first_address;
  uint32_t* second_address;
  uint32_t* third_address;
  uint16_t* port;
  uint8_t* mac;  // MAC_SIZE bytes

  bool Usable() const {
    return first_address && second_address && third_address && port && mac;
  }
};

void StoreNetSettings(const NetSettings& settings, const NetSettingsCells& cells);

}  // namespace kv
