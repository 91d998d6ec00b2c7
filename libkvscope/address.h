// Instrument addresses: the one parser and formatter of "usb:N",
// "lan:HOST:PORT[/SLOT]" and "tcp:HOST:PORT" (HOST a name, IPv4 or [IPv6]).
// kv_address_parse and kv_address_format are these behind the C API.
#pragma once

#include <cstdint>
#include <string>

#include "kvscope.h"

namespace kvlayer {

// Control bytes of outside text shown as '?', so a message never carries them raw.
std::string Printable(const char* text);

// A whole decimal number 0..max, nothing else; false otherwise.
bool ParseIndex(const std::string& text, uint32_t max, uint32_t* value);

// `text` into *out (size set); false with *why, *out untouched, when it is
// not an address or a value is out of range.
bool ParseAddress(const std::string& text, kv_address* out, std::string* why);

// "HOST:PORT", the host in brackets when it is an IPv6 address.
std::string HostPort(const std::string& host, uint16_t port);

// The address in the form ParseAddress takes; the slot only when it is not 0.
std::string FormatAddress(const kv_address& address);

}  // namespace kvlayer
