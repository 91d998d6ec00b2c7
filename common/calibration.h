// The calibration table as it travels: the application's 16-bit values in
// table order, each low byte first, with no header. The library carries the
// values without interpreting them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// One USB transfer moves the table through a working buffer of this size,
// which bounds the values one call can carry.
constexpr size_t CALIBRATION_BUFFER_SIZE = 8192;
constexpr size_t MAX_CALIBRATION_VALUES = CALIBRATION_BUFFER_SIZE / 2;

// Fills count * 2 bytes:
// | offset | width | field                   |
// |--------|-------|-------------------------|
// | 2i     | 2     | value i, low byte first |
void PackCalibrationValues(const uint16_t* values, size_t count, uint8_t* bytes);

// The inverse: value i = byte 2i + byte 2i+1 * 256.
void UnpackCalibrationValues(const uint8_t* bytes, size_t count, uint16_t* values);

}  // namespace kv
