// Little-endian field access at explicit offsets. Packets are always built
// and parsed through these helpers, never by casting buffers to structs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

inline void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLE24(uint8_t* p, uint32_t v) {
  PutLE16(p, v);
  p[2] = static_cast<uint8_t>(v >> 16);
}

inline void PutLE32(uint8_t* p, uint32_t v) {
  PutLE24(p, v);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t GetLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetLE24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16);
}

inline uint32_t GetLE32(const uint8_t* p) {
  return GetLE24(p) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kv
