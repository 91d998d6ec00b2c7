#include "common/net_settings.h"

#include <algorithm>

#include "base/le_bytes.h"

namespace kv {
namespace {

constexpr size_t FIRST_ADDRESS_OFFSET = 0;
constexpr size_t THIRD_ADDRESS_OFFSET = 4;
constexpr size_t SECOND_ADDRESS_OFFSET = 8;
constexpr size_t PORT_OFFSET = 12;
constexpr size_t MAC_OFFSET = 14;

void PutHalvesUpperFirst(uint8_t* p, uint32_t address) {
  PutLE16(p, address >> 16);
  PutLE16(p + 2, address);
}

uint32_t GetHalvesUpperFirst(const uint8_t* p) {
  return static_cast<uint32_t>(GetLE16(p)) << 16 | GetLE16(p + 2);
}

// Record position of MAC byte i: each pair of bytes is swapped.
size_t MacPosition(size_t i) { return MAC_OFFSET + (i ^ 1); }

}  // namespace

void PackNetSettingsRecord(const NetSettings& settings, uint8_t* record) {
  PutHalvesUpperFirst(record + FIRST_ADDRESS_OFFSET, settings.first_address);
  PutHalvesUpperFirst(record + THIRD_ADDRESS_OFFSET, settings.third_address);
  PutHalvesUpperFirst(record + SECOND_ADDRESS_OFFSET, settings.second_address);
  PutLE16(record + PORT_OFFSET, settings.port);
  for (size_t i = 0; i < MAC_SIZE; ++i) record[MacPosition(i)] = settings.mac[i];
}

NetSettings UnpackNetSettingsRecord(const uint8_t* record) {
  NetSettings settings;
  settings.first_address = GetHalvesUpperFirst(record + FIRST_ADDRESS_OFFSET);
  settings.third_address = GetHalvesUpperFirst(record + THIRD_ADDRESS_OFFSET);
  settings.second_address = GetHalvesUpperFirst(record + SECOND_ADDRESS_OFFSET);
  settings.port = GetLE16(record + PORT_OFFSET);
  for (size_t i = 0; i < MAC_SIZE; ++i) settings.mac[i] = record[MacPosition(i)];
  return settings;
}

NetSettings NetSettingsFromArguments(uint32_t first_address, uint32_t second_address,
                                     uint32_t third_address, uint16_t port, const uint8_t* mac) {
  NetSettings settings;
  settings.first_address = first_address;
  settings.second_address = second_address;
  settings.third_address = third_address;
  settings.port = port;
  std::copy(mac, mac + MAC_SIZE, settings.mac);
  return settings;
}

void StoreNetSettings(const NetSettings& settings, const NetSettingsCells& cells) {
  *cells.first_address = settings.first_address;
  *cells.second_address = settings.second_address;
  *cells.third_address = settings.third_address;
  *cells.port = settings.port;
  std::copy(settings.mac, settings.mac + MAC_SIZE, cells.mac);
}

}  // namespace kv
