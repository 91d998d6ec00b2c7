/*
 * Builds the identification XML of one instrument and the HTML page listing them all, as strings
 * and without any state. Both take their VISA addresses from ResourceStrings and pass instrument
 * values through XmlEscape before they enter the markup. The host is put into URLs and resource
 * strings as given, so an IPv6 address must arrive in its brackets.
 */
#include "serve/lxi_page.h"

namespace kvserve {

namespace {

// An identifier that names the XML vocabulary; the code only writes it out.
constexpr const char* LXI_NAMESPACE = "http://www.lxistandard.org/InstrumentIdentification/1.0";

struct Entity {
  char c;
  const char* text;
};
constexpr Entity ENTITIES[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};

// Only the value is escaped, so the name must be a valid tag as it stands. The two leading spaces
// are the indent below the root element.
std::string Element(const char* name, const std::string& value) {
  return std::string("  <") + name + ">" + XmlEscape(value) + "</" + name + ">\n";
}

std::string Model(const kv::Identity& identity) { return "KVSCOPE-" + identity.link; }

// Versions 3, 2 and 1 give "FPGA3-HW2-USB1".
std::string Firmware(const kv::Identity& identity) {
  return "FPGA" + std::to_string(identity.fpga_version) + "-HW" + std::to_string(identity.hardware_version) +
         "-USB" + std::to_string(identity.usb_module_version);
}

}  // namespace

std::string XmlEscape(const std::string& text) {
  std::string out;
  // One pass over the input, so the & of an inserted entity is not escaped again: "<&" becomes
  // "&lt;&amp;". Bytes without an entity, UTF-8 sequences included, are copied unchanged.
  for (char c : text) {
    const char* entity = nullptr;
    for (const Entity& e : ENTITIES)
      if (e.c == c) entity = e.text;
    if (entity) out += entity;
    else out += c;
  }
  return out;
}

std::vector<std::string> ResourceStrings(const LxiInstrument& instrument, const std::string& host) {
  std::vector<std::string> out;
  if (!instrument.vxi11_name.empty()) out.push_back("TCPIP::" + host + "::" + instrument.vxi11_name + "::INSTR");
  out.push_back("TCPIP::" + host + "::" + std::to_string(instrument.raw_port) + "::SOCKET");
  return out;
}

std::string IdentificationXml(const LxiInstrument& instrument, const std::string& host, uint16_t http_port) {
  const kv::Identity& id = instrument.identity;
  std::string base = "http://" + host + ":" + std::to_string(http_port);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LXIDevice xmlns=\"" + std::string(LXI_NAMESPACE) + "\">\n";
  xml += Element("Manufacturer", "KV");
  xml += Element("Model", Model(id));
  // An unknown serial number is written as 0 so that the element is not empty.
  xml += Element("SerialNumber", id.serial.empty() ? "0" : id.serial);
  xml += Element("FirmwareRevision", Firmware(id));
  xml += Element("ManufacturerDescription", "Four-channel oscilloscope with signal generator, served by kvscope");
  xml += Element("HomepageURL", base + "/");
  xml += Element("UserDescription", instrument.address);
  xml += Element("IdentificationURL", base + "/lxi/identification");
  // Written by hand because Element cannot produce attributes; the name therefore needs its own
  // XmlEscape. The resource lines below get two more spaces, as they are nested one level deeper.
  xml += "  <Interface InterfaceType=\"LXI\" InterfaceName=\"" + XmlEscape(instrument.vxi11_name) + "\">\n";
  for (const std::string& resource : ResourceStrings(instrument, host))
    xml += "  " + Element("InstrumentAddressString", resource);
  xml += "  </Interface>\n";
  xml += Element("LXIVersion", "1.5");
  return xml + "</LXIDevice>\n";
}

std::string WelcomePage(const std::vector<LxiInstrument>& instruments, const std::string& host) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>kvscope serve</title></head><body>\n"
      "<h1>kvscope serve</h1>\n<table>\n<tr><th>Instrument</th><th>Identification</th><th>VISA resources</th></tr>\n";
  for (size_t i = 0; i < instruments.size(); ++i) {
    const LxiInstrument& instrument = instruments[i];
    std::string idn = kv::FormatIdentity(instrument.identity);
    // The link carries the position in the vector, counted from 0, so the identification route
    // must index the same list in the same order.
    page += "<tr><td>" + XmlEscape(instrument.address) + "</td><td><a href=\"/lxi/identification/" +
            std::to_string(i) + "\">" + XmlEscape(idn) + "</a></td><td>";
    for (const std::string& resource : ResourceStrings(instrument, host)) page += XmlEscape(resource) + "<br>";
    page += "</td></tr>\n";
  }
  return page + "</table>\n</body></html>\n";
}

}  // namespace kvserve
