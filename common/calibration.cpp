/*
 * Converts calibration values to and from byte pairs by index; neither direction checks the count
 * or the pointers, so callers size both buffers.
 */
#include "common/calibration.h"

#include "base/le_bytes.h"

namespace kv {

void PackCalibrationValues(const uint16_t* values, size_t count, uint8_t* bytes) {
  for (size_t i = 0; i < count; ++i) PutLE16(bytes + 2 * i, values[i]);
}

void UnpackCalibrationValues(const uint8_t* bytes, size_t count, uint16_t* values) {
  for (size_t i = 0; i < count; ++i) values[i] = GetLE16(bytes + 2 * i);
}

}  // namespace kv
