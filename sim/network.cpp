#include "sim/network.h"

#include "common/le_bytes.h"

namespace kvsim {
namespace {

// An address as two 16-bit halves, upper half first, each low byte first.
void PutAddress(uint8_t* p, uint32_t address) {
  kv::PutLE16(p, address >> 16);
  kv::PutLE16(p + 2, address & 0xFFFF);
}

constexpr NetAddresses FACTORY_SETTINGS = {
    0xC0A80164,  // 192.168.1.100
    0xC0A80101,  // 192.168.1.1
    0xFFFFFF00,  // 255.255.255.0
    5000,
    {0x02, 0x4B, 0x56, 0x53, 0x49, 0x4D},
};

}  // namespace

NetRecord EncodeNetRecord(const NetAddresses& a) {
  NetRecord record{};
  PutAddress(record.data(), a.first);
  PutAddress(record.data() + 4, a.third);
  PutAddress(record.data() + 8, a.second);
  kv::PutLE16(record.data() + 12, a.port);
  for (size_t i = 0; i < a.mac.size(); ++i) record[14 + (i ^ 1)] = a.mac[i];
  return record;
}

Network::Network() : record_(EncodeNetRecord(FACTORY_SETTINGS)) {}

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
