#include "cli/net_api.h"

#include <chrono>

#include "KVHardDll.h"
#include "KVLANDll.h"

namespace kvscope {

const NetApi& NetApiOf(const Target& target) {
  static const NetApi USB = {dsoUSBModeSetIPAddr, dsoUSBModeGetIPAddr, dsoGetLANEnable};
  static const NetApi LAN = {dsoLANModeSetIPAddr, dsoLANModeGetIPAddr, dsoLANGetLanEnable};
  return target.Lan() ? LAN : USB;
}

uint32_t DeviceIndexOf(const Target& target) {
  return target.Lan() ? target.address.slot : target.address.usb_index;
}

bool Ask(const Target& target, const std::function<bool()>& query) {
  if (!target.Lan()) return query();
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(target.timeout));
  do {
    if (query()) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace kvscope
