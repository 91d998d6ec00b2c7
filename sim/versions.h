// The version numbers the simulated instrument reports.
#pragma once

#include <cstdint>

namespace kvsim {

constexpr uint16_t FPGA_VERSION = 0x0215;        // query 0x2B, reply bytes 62 (low) and 63
constexpr uint16_t HARDWARE_VERSION = 0x0102;    // query 0x09, reply bytes 2 (low) and 3
constexpr uint16_t USB_MODULE_VERSION = 0x0103;  // vendor request 0xF4, high byte first

}  // namespace kvsim
