#include "common/versions.h"

#include "base/le_bytes.h"

namespace kv {

constexpr int FPGA_VERSION_OFFSET = 62;
constexpr int HARD_VERSION_OFFSET = 2;

uint16_t FpgaVersionFromReply(const uint8_t* reply) {
  return GetLE16(reply + FPGA_VERSION_OFFSET);
}

uint16_t HardVersionFromReply(const uint8_t* reply) {
  return GetLE16(reply + HARD_VERSION_OFFSET);
}

uint16_t ModuleVersionFromBytes(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace kv
