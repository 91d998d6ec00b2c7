// Network settings as kvscope shows and takes them: addresses as dotted
// quads (the 32-bit values hold the first octet in their top byte), MAC
// addresses as six hex pairs.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"

namespace kvscope {

struct NetSettings {
  uint32_t ip = 0;
  uint32_t second = 0;
  uint32_t third = 0;
  uint16_t port = 0;
  uint8_t mac[6] = {};
};

std::string FormatAddress(uint32_t address);
bool ParseAddress(const std::string& text, uint32_t* address);
std::string FormatMac(const uint8_t* mac);
bool ParseMac(const std::string& text, uint8_t* mac);
// The serial number's printable bytes as text, others as \xNN.
std::string FormatSerial(const uint8_t* serial);

// Overwrites the fields named by --ip, --second, --third, --port, --mac.
bool ApplyNetOptions(const Options& options, NetSettings* net, std::string* why);

}  // namespace kvscope
