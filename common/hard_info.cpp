/*
 * Overlays the serial number place by place; a block that is not blank gives true even if every
 * place is unset.
 */
#include "common/hard_info.h"

namespace kv {

bool MergeSerialNumber(const uint8_t* block, uint8_t* serial) {
  if (IsHardInfoBlank(block)) return false;
  for (size_t i = 0; i < SERIAL_SIZE; ++i) {
    uint8_t byte = block[SERIAL_OFFSET + i];
    if (byte != UNSET_BYTE) serial[i] = byte;
  }
  return true;
}

}  // namespace kv
