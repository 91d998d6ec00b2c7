// The 68-byte hardware information block. Byte 0 is 0xFF while the block is
// blank; bytes 34 to 41 hold the serial number, 0xFF marking a position that
// is not set. The remaining bytes belong to the application; the factory
// block carries a model name in bytes 1 to 33.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/hard_info.h"

namespace kvsim {

using kv::HARD_INFO_SIZE;
using kv::SERIAL_OFFSET;
using kv::SERIAL_SIZE;

using HardInfoBlock = std::array<uint8_t, HARD_INFO_SIZE>;

// A factory block with `serial` (its first 8 characters; unused positions
// 0xFF), or a blank block (all 0xFF) when `blank` is set.
HardInfoBlock FactoryHardInfo(const std::string& serial, bool blank = false);

// "SIM" and the device index in five digits, e.g. "SIM00000".
std::string DefaultSerial(unsigned device_index);

}  // namespace kvsim
