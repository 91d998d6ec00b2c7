#include "libkvscope/address.h"

#include <algorithm>
#include <cstring>

#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

constexpr uint32_t MAX_PORT = 65535;

const char FORMS[] = "give usb:N, lan:HOST:PORT[/SLOT] or tcp:HOST:PORT";

struct SchemeName {
  const char* prefix;
  int link;
  const char* form;  // named in messages
};
constexpr SchemeName SCHEMES[] = {
    {"usb:", KV_LINK_USB, "usb:N"},
    {"lan:", KV_LINK_LAN, "lan:HOST:PORT[/SLOT]"},
    {"tcp:", KV_LINK_TCP, "tcp:HOST:PORT"},
};

// "HOST:PORT" with HOST a name, IPv4 or [IPv6] (an unbracketed host holds no ':').
bool ParseHostPort(const SchemeName& scheme, const std::string& text, kv_address* out,
                   std::string* why) {
  auto colon = text.rfind(':');
  uint32_t port = 0;
  if (colon == std::string::npos || !ParseIndex(text.substr(colon + 1), MAX_PORT, &port) ||
      port == 0) {
    *why = std::string("give ") + scheme.form + " with a port of 1 to 65535";
    return false;
  }
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of(":[]") != std::string::npos) {
    *why = std::string("write an IPv6 host in brackets, e.g. ") + scheme.prefix + "[::1]:5025";
    return false;
  }
  bool printable = std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (host.empty() || host.size() >= KV_HOST_TEXT || !printable) {
    *why = "give a host of 1 to " + std::to_string(KV_HOST_TEXT - 1) +
           " characters, printable and without spaces";
    return false;
  }
  std::memcpy(out->host, host.c_str(), host.size() + 1);
  out->port = static_cast<uint16_t>(port);
  return true;
}

bool ParseRest(const SchemeName& scheme, const std::string& rest, kv_address* out,
               std::string* why) {
  if (scheme.link == KV_LINK_USB) {
    if (ParseIndex(rest, KV_MAX_USB_INDEX, &out->usb_index)) return true;
    *why = "give usb:N with N from 0 to " + std::to_string(KV_MAX_USB_INDEX);
    return false;
  }
  std::string host_port = rest;
  auto slash = rest.find('/');
  if (scheme.link == KV_LINK_LAN && slash != std::string::npos) {
    if (!ParseIndex(rest.substr(slash + 1), KV_MAX_LAN_SLOT, &out->slot)) {
      *why = "give lan:HOST:PORT/SLOT with a slot of 0 to " + std::to_string(KV_MAX_LAN_SLOT);
      return false;
    }
    host_port = rest.substr(0, slash);
  }
  return ParseHostPort(scheme, host_port, out, why);
}

}  // namespace

std::string Printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0' && out.size() < 200; ++p) {
    out += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) ? '?' : *p;
  }
  return out;
}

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

bool ParseAddress(const std::string& text, kv_address* out, std::string* why) {
  for (const SchemeName& scheme : SCHEMES) {
    if (text.compare(0, std::strlen(scheme.prefix), scheme.prefix) != 0) continue;
    kv_address address{};
    address.size = sizeof address;
    address.link = scheme.link;
    std::string reason;
    if (!ParseRest(scheme, text.substr(std::strlen(scheme.prefix)), &address, &reason)) {
      *why = "'" + Printable(text.c_str()) + "' is not an address: " + reason;
      return false;
    }
    *out = address;
    return true;
  }
  *why = "'" + Printable(text.c_str()) + "' is not an address: " + FORMS;
  return false;
}

std::string HostPort(const std::string& host, uint16_t port) {
  bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string FormatAddress(const kv_address& address) {
  if (address.link == KV_LINK_USB) return "usb:" + std::to_string(address.usb_index);
  std::string where = HostPort(address.host, address.port);
  if (address.link == KV_LINK_TCP) return "tcp:" + where;
  return "lan:" + where + (address.slot != 0 ? "/" + std::to_string(address.slot) : "");
}

}  // namespace kvlayer

KVSCOPE_API int kv_address_parse(const char* text, kv_address* out) {
  if (text == nullptr || out == nullptr) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_address_parse: the text or `out` is null");
  }
  std::string why;
  if (!kvlayer::ParseAddress(text, out, &why)) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, why);
  }
  return KV_OK;
}

KVSCOPE_API int kv_address_format(const kv_address* address, char* text, size_t size,
                                  size_t* needed) {
  if (address == nullptr || address->size < sizeof *address ||
      std::memchr(address->host, '\0', sizeof address->host) == nullptr) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_address_format: no address, or one not filled");
  }
  std::string formatted = kvlayer::FormatAddress(*address);
  // What is written must read back as the same address.
  kv_address again{};
  std::string why;
  if (!kvlayer::ParseAddress(formatted, &again, &why)) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_address_format: " + why);
  }
  if (needed != nullptr) *needed = formatted.size() + 1;
  if (text == nullptr || size < formatted.size() + 1) return KV_ERR_BUFFER;
  std::memcpy(text, formatted.c_str(), formatted.size() + 1);
  return KV_OK;
}
