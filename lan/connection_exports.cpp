// Exports that open, close and announce a connection slot.
#include <cstdio>

#include "KVLANDll.h"
#include "common/lan_packets.h"
#include "lan/transport.h"

namespace kvlan {
namespace {

constexpr size_t ADDRESS_TEXT_SIZE = 16;  // "255.255.255.255" and its terminator
constexpr uint16_t MAX_OCTET = 255;

}  // namespace
}  // namespace kvlan

using namespace kvlan;

extern "C" {

uint32_t KV_API dsoLANInit(uint32_t DeviceIndex, const char* address, uint32_t port) {
  return OpenConnection(DeviceIndex, address, port);
}

uint32_t KV_API dsoLANInitSocket(uint32_t DeviceIndex, const uint16_t* octets, uint32_t port) {
  if (octets == nullptr || ConnectionSlot(DeviceIndex) == nullptr) return 0;
  uint8_t address[4];
  for (int i = 0; i < 4; ++i) {
    if (octets[i] > MAX_OCTET) return 0;
    address[i] = static_cast<uint8_t>(octets[i]);
  }
  char text[ADDRESS_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  return OpenConnection(DeviceIndex, text, port);
}

uint32_t KV_API dsoLANClose(uint32_t DeviceIndex) { return CloseConnection(DeviceIndex); }

uint32_t KV_API dsoLANOpenConnet(uint32_t DeviceIndex, uint16_t mode) {
  if (ConnectionSlot(DeviceIndex) == nullptr) return 0;
  return SendRequest(DeviceIndex, kv::LanConnectPacket(mode));
}

}  // extern "C"
