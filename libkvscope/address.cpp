#include "libkvscope/address.h"

namespace kvlayer {

bool ParseIndex(const std::string& text, uint32_t max, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > max) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool ParseHostPort(const std::string& text, std::string* host, uint16_t* port) {
  auto colon = text.rfind(':');
  uint32_t number = 0;
  if (colon == std::string::npos || colon == 0 || !ParseIndex(text.substr(colon + 1), 65535, &number) ||
      number == 0) {
    return false;
  }
  *host = text.substr(0, colon);
  *port = static_cast<uint16_t>(number);
  return true;
}

bool ParseLanAddress(const std::string& text, uint32_t max_slot, LanAddress* out) {
  LanAddress lan;
  std::string host_port = text;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    if (!ParseIndex(text.substr(slash + 1), max_slot, &lan.slot)) return false;
    host_port = text.substr(0, slash);
  }
  if (!ParseHostPort(host_port, &lan.host, &lan.port)) return false;
  *out = lan;
  return true;
}

}  // namespace kvlayer
