// Parsing of the parts of an instrument address after "scheme:".
#pragma once

#include <cstdint>
#include <string>

namespace kvlayer {

struct LanAddress {
  std::string host;
  uint16_t port = 0;
  uint32_t slot = 0;
};

// A whole decimal number 0..max, nothing else; false otherwise.
bool ParseIndex(const std::string& text, uint32_t max, uint32_t* value);

// "HOST:PORT" or "HOST:PORT/SLOT" (port 1..65535, slot 0..max_slot).
bool ParseLanAddress(const std::string& text, uint32_t max_slot, LanAddress* out);

// "HOST:PORT" (port 1..65535).
bool ParseHostPort(const std::string& text, std::string* host, uint16_t* port);

}  // namespace kvlayer
