#include "sim/network.h"

#include <algorithm>

namespace kvsim {
namespace {

NetRecord FactoryRecord() {
  kv::NetSettings settings;
  settings.first_address = 0xC0A80164;   // 192.168.1.100
  settings.second_address = 0xC0A80101;  // 192.168.1.1
  settings.third_address = 0xFFFFFF00;   // 255.255.255.0
  settings.port = 5000;
  const uint8_t mac[kv::MAC_SIZE] = {0x02, 0x4B, 0x56, 0x53, 0x49, 0x4D};
  std::copy(mac, mac + kv::MAC_SIZE, settings.mac);
  NetRecord record{};
  kv::PackNetSettingsRecord(settings, record.data());
  return record;
}

}  // namespace

Network::Network() : record_(FactoryRecord()) {}

void Network::SetRecord(const NetRecord& record) {
  record_ = record;
  restarted_ = true;
}

void Network::ResetWifi() {
  ++wifi_resets_;
  restarted_ = true;
}

uint8_t Network::TakeRestartStatus() {
  uint8_t status = restarted_ ? 1 : 0;
  restarted_ = false;
  return status;
}

}  // namespace kvsim
