#include "lan/connection.h"

namespace kvlan {
namespace {

// Built when the library loads, destroyed when it unloads; every slot starts closed.
LanConnection ConnectionTable[MAX_LAN_CONNECTIONS];

}  // namespace

LanConnection::~LanConnection() = default;

LanConnection* ConnectionSlot(uint32_t device_index) {
  uint16_t index = static_cast<uint16_t>(device_index);
  return index < MAX_LAN_CONNECTIONS ? &ConnectionTable[index] : nullptr;
}

}  // namespace kvlan
