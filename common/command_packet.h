// One instrument command as it travels: a bulk write on USB, a datagram on LAN.
//
// | offset | width | field                                        |
// |--------|-------|----------------------------------------------|
// | 0      | 1     | command code                                 |
// | 1      | 1     | 0 (0x0F for the buffer-size command)          |
// | 2..    |       | little-endian fields, zero where none lies   |
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv {

constexpr size_t MAX_COMMAND_LENGTH = 64;

struct CommandPacket {
  std::array<uint8_t, MAX_COMMAND_LENGTH> bytes{};
  size_t length = 0;

  const uint8_t* data() const { return bytes.data(); }
  uint8_t* data() { return bytes.data(); }
  size_t size() const { return length; }
};

// A zeroed packet of `length` bytes (at most MAX_COMMAND_LENGTH) with the code in byte 0.
inline CommandPacket MakePacket(uint8_t code, size_t length) {
  CommandPacket p;
  p.length = length < MAX_COMMAND_LENGTH ? length : MAX_COMMAND_LENGTH;
  p.bytes[0] = code;
  return p;
}

// The two-byte status query {code, 0x00}.
inline CommandPacket QueryPacket(uint8_t code) { return MakePacket(code, 2); }

}  // namespace kv
