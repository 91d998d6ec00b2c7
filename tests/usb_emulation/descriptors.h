// USB descriptors of an emulated device as the kernel shows them in sysfs
// ("descriptors": device descriptor, then configuration, interface and
// endpoint descriptors), built from a small description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest::usbemu {

// How interface 0 looks: the instrument's pipes, or a way of not fitting them.
enum class Layout {
  INSTRUMENT,         // vendor class, bulk OUT 0x01 then bulk IN 0x81
  SWAPPED_ENDPOINTS,  // vendor class, bulk IN first: pipe 0 cannot be written
  INTERRUPT_IN,       // vendor class, bulk OUT then interrupt IN
  NOT_VENDOR,         // a mass-storage interface with the same two endpoints
};

struct DescriptorSpec {
  uint16_t vendor = 0;
  uint16_t product = 0;
  bool full_speed = false;  // bulk packets of 64 bytes instead of 512
  Layout layout = Layout::INSTRUMENT;
};

// String descriptor indexes the device descriptor names.
constexpr uint8_t STRING_MANUFACTURER = 1;
constexpr uint8_t STRING_PRODUCT = 2;
constexpr uint8_t STRING_SERIAL = 3;

std::vector<uint8_t> Descriptors(const DescriptorSpec& spec);

// The endpoint addresses of interface 0 in descriptor order.
std::vector<uint8_t> EndpointAddresses(Layout layout);

// A string descriptor (index 0: the language list, English) or empty when
// `index` names no string.
std::vector<uint8_t> StringDescriptor(uint8_t index, const std::string& serial);

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace kvtest::usbemu
