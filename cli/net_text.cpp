#include "cli/net_text.h"

#include <cstdio>

namespace kvscope {

std::string FormatAddress(uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                a & 0xFF);
  return text;
}

bool ParseAddress(const std::string& text, uint32_t* address) {
  unsigned o[4];
  char tail;
  if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &o[0], &o[1], &o[2], &o[3], &tail) != 4) {
    return false;
  }
  for (unsigned octet : o) {
    if (octet > 255) return false;
  }
  *address = (o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
  return true;
}

std::string FormatMac(const uint8_t* mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  return text;
}

bool ParseMac(const std::string& text, uint8_t* mac) {
  unsigned b[6];
  char tail;
  if (text.size() != 17 ||
      std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5], &tail) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return true;
}

std::string FormatSerial(const uint8_t* serial) {
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (serial[i] >= 0x20 && serial[i] < 0x7F) {
      text += static_cast<char>(serial[i]);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", serial[i]);
      text += escaped;
    }
  }
  return text;
}

bool ApplyNetOptions(const Options& options, NetSettings* net, std::string* why) {
  struct AddressOption {
    const char* name;
    uint32_t* field;
  } addresses[] = {{"ip", &net->ip}, {"second", &net->second}, {"third", &net->third}};
  for (const AddressOption& a : addresses) {
    if (options.Has(a.name) && !ParseAddress(options.Text(a.name), a.field)) {
      *why = std::string("--") + a.name + " wants a dotted IPv4 address, not '" +
             options.Text(a.name) + "'";
      return false;
    }
  }
  uint64_t port = net->port;
  if (!options.Unsigned("port", 1, 65535, &port, why)) return false;
  net->port = static_cast<uint16_t>(port);
  if (options.Has("mac") && !ParseMac(options.Text("mac"), net->mac)) {
    *why = "--mac wants six hex pairs like 00:11:22:33:44:55, not '" + options.Text("mac") + "'";
    return false;
  }
  return true;
}

}  // namespace kvscope
