#include "tests/usb_emulation/descriptors.h"

#include <cstdio>


namespace kvtest::usbemu {
namespace {

constexpr uint8_t DEVICE_LENGTH = 18, CONFIG_LENGTH = 9, INTERFACE_LENGTH = 9, ENDPOINT_LENGTH = 7;
constexpr uint8_t TYPE_DEVICE = 1, TYPE_CONFIG = 2, TYPE_STRING = 3, TYPE_INTERFACE = 4,
                  TYPE_ENDPOINT = 5;
constexpr uint8_t CLASS_VENDOR = 0xFF, CLASS_MASS_STORAGE = 0x08;
constexpr uint8_t BULK = 2, INTERRUPT = 3;
constexpr uint16_t HIGH_SPEED_PACKET = 512, FULL_SPEED_PACKET = 64;
constexpr uint16_t LANGUAGE_ENGLISH = 0x0409;

struct EndpointSpec {
  uint8_t address;
  uint8_t type;
};

std::vector<EndpointSpec> EndpointsOf(Layout layout) {
  switch (layout) {
    case Layout::SWAPPED_ENDPOINTS:
      return {{0x81, BULK}, {0x01, BULK}};
    case Layout::INTERRUPT_IN:
      return {{0x01, BULK}, {0x81, INTERRUPT}};
    default:
      return {{0x01, BULK}, {0x81, BULK}};
  }
}

void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> Descriptors(const DescriptorSpec& spec) {
  std::vector<EndpointSpec> endpoints = EndpointsOf(spec.layout);
  uint16_t packet = spec.full_speed ? FULL_SPEED_PACKET : HIGH_SPEED_PACKET;
  std::vector<uint8_t> d = {DEVICE_LENGTH, TYPE_DEVICE};
  Put16(d, spec.full_speed ? 0x0110 : 0x0200);  // bcdUSB
  d.insert(d.end(), {0x00, 0x00, 0x00, 64});     // class from the interface; ep0 packet
  Put16(d, spec.vendor);
  Put16(d, spec.product);
  Put16(d, 0x0100);  // bcdDevice
  d.insert(d.end(), {STRING_MANUFACTURER, STRING_PRODUCT, STRING_SERIAL, 1});

  auto total = static_cast<uint16_t>(CONFIG_LENGTH + INTERFACE_LENGTH +
                                     ENDPOINT_LENGTH * endpoints.size());
  d.insert(d.end(), {CONFIG_LENGTH, TYPE_CONFIG});
  Put16(d, total);
  d.insert(d.end(), {1, 1, 0, 0x80, 250});  // one interface, value 1, bus powered 500 mA
  uint8_t interface_class = spec.layout == Layout::NOT_VENDOR ? CLASS_MASS_STORAGE : CLASS_VENDOR;
  d.insert(d.end(), {INTERFACE_LENGTH, TYPE_INTERFACE, 0, 0,
                     static_cast<uint8_t>(endpoints.size()), interface_class, 0, 0, 0});
  for (const EndpointSpec& ep : endpoints) {
    d.insert(d.end(), {ENDPOINT_LENGTH, TYPE_ENDPOINT, ep.address, ep.type});
    Put16(d, ep.type == INTERRUPT ? FULL_SPEED_PACKET : packet);
    d.push_back(ep.type == INTERRUPT ? 1 : 0);
  }
  return d;
}

std::vector<uint8_t> EndpointAddresses(Layout layout) {
  std::vector<uint8_t> addresses;
  for (const EndpointSpec& ep : EndpointsOf(layout)) addresses.push_back(ep.address);
  return addresses;
}

std::vector<uint8_t> StringDescriptor(uint8_t index, const std::string& serial) {
  std::vector<uint8_t> d = {0, TYPE_STRING};
  if (index == 0) {
    Put16(d, LANGUAGE_ENGLISH);
  } else {
    static const char* const FIXED[] = {"", "Emulated Instruments", "Emulated Scope"};
    std::string text = index == STRING_SERIAL ? serial : index < 3 ? FIXED[index] : "";
    if (text.empty()) return {};
    for (char c : text) Put16(d, static_cast<uint8_t>(c));
  }
  d[0] = static_cast<uint8_t>(d.size());
  return d;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

}  // namespace kvtest::usbemu
