// Where the instrument reports its version numbers. The FPGA and hardware
// versions come in the reply to a status query, the same on USB and LAN; the
// USB module version comes by vendor request, high byte first.
#pragma once

#include <cstdint>

#include "common/protocol_codes.h"

namespace kv {


// Reply to QUERY_FPGA_VERSION:
// | offset | width | field                       |
// |--------|-------|-----------------------------|
// | 62     | 2     | FPGA version, low byte first |
uint16_t FpgaVersionFromReply(const uint8_t* reply);

// Reply to QUERY_HARD_VERSION:
// | offset | width | field                           |
// |--------|-------|---------------------------------|
// | 2      | 2     | hardware version, low byte first |
uint16_t HardVersionFromReply(const uint8_t* reply);

// Data stage of the module-version request:
// | offset | width | field     |
// |--------|-------|-----------|
// | 0      | 1     | high byte |
// | 1      | 1     | low byte  |
uint16_t ModuleVersionFromBytes(const uint8_t* bytes);

}  // namespace kv
