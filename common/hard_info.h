// The instrument's 68-byte hardware-information block. The libraries read two
// parts of it; every other byte belongs to the application.
//
// | offset | width | field                                              |
// |--------|-------|----------------------------------------------------|
// | 0      | 1     | 0xFF while the block is blank                      |
// | 34     | 8     | serial number; a byte of 0xFF marks an unset place |
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

constexpr size_t HARD_INFO_SIZE = 68;
constexpr size_t SERIAL_OFFSET = 34;
constexpr size_t SERIAL_SIZE = 8;
constexpr uint8_t UNSET_BYTE = 0xFF;

inline bool IsHardInfoBlank(const uint8_t* block) { return block[0] == UNSET_BYTE; }

// Copies the set serial-number bytes of `block` to the same positions of
// `serial` (SERIAL_SIZE bytes); unset positions keep the caller's bytes and no
// terminator is written. False, with `serial` untouched, for a blank block.
bool MergeSerialNumber(const uint8_t* block, uint8_t* serial);

}  // namespace kv
