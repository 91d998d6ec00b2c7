// The LXI identification of served instruments: the identification XML
// of one instrument and a welcome page naming them all with their
// addresses and VISA resource strings. Pure text, for the HTTP front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/served_protocol.h"

namespace kvserve {

struct LxiInstrument {
  std::string address;  // as the layer names it ("usb:0")
  kv::Identity identity;
  uint16_t raw_port = 0;
  std::string vxi11_name;  // "inst0", or "" without VXI-11
};

// `host` is the address the client reached ("127.0.0.1", "[::1]").
std::string IdentificationXml(const LxiInstrument& instrument, const std::string& host, uint16_t http_port);
std::string WelcomePage(const std::vector<LxiInstrument>& instruments, const std::string& host);

// The VISA resource strings an instrument is reached by.
std::vector<std::string> ResourceStrings(const LxiInstrument& instrument, const std::string& host);

// `text` with &, <, >, " and ' as XML entities.
std::string XmlEscape(const std::string& text);

}  // namespace kvserve
