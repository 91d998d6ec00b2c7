// The network-settings exports kvscope calls on the device libraries
// directly, as libkvscope does not wrap them: the same three functions over
// USB and over LAN, as a table, on an instrument opened through libkvscope
// (which holds its lock and the address's LAN connection slot). A served
// instrument (tcp:) does not offer them.
#pragma once

#include <cstdint>
#include <functional>

#include "cli/instrument.h"
#include "kv_api.h"

namespace kvscope {

struct NetApi {
  uint16_t (KV_CALL *SetIPAddr)(uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, const uint8_t*);
  uint16_t (KV_CALL *GetIPAddr)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint16_t*, uint8_t*);
  uint16_t (KV_CALL *GetLANEnable)(uint32_t, uint16_t*);
};

const NetApi& NetApiOf(const Target& target);

// The device index the exports take: the USB index, or LAN slot 0.
uint32_t DeviceIndexOf(const Target& target);

// Runs a query until it succeeds; over LAN it is repeated until the target's
// time-out has passed, since a datagram may be lost. False when no attempt succeeded.
bool Ask(const Target& target, const std::function<bool()>& query);

}  // namespace kvscope
