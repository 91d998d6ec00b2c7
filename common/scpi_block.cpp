#include "common/scpi_block.h"

#include <bit>

#include "base/le_bytes.h"

namespace kv {

std::string ScpiBlockHeader(size_t length) {
  std::string digits = std::to_string(length);
  return "#" + std::to_string(digits.size()) + digits;
}

BlockHeader ParseScpiBlockHeader(const uint8_t* data, size_t size, size_t* header_size,
                                 size_t* payload_size) {
  if (size < 2) return size == 1 && data[0] != '#' ? BlockHeader::INVALID : BlockHeader::NEED_MORE;
  if (data[0] != '#' || data[1] < '1' || data[1] > '9') return BlockHeader::INVALID;
  size_t digits = static_cast<size_t>(data[1] - '0');
  size_t length = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (2 + i >= size) return BlockHeader::NEED_MORE;
    uint8_t c = data[2 + i];
    if (c < '0' || c > '9') return BlockHeader::INVALID;
    length = length * 10 + (c - '0');
  }
  *header_size = 2 + digits;
  *payload_size = length;
  return BlockHeader::COMPLETE;
}

void AppendCodes8(const uint16_t* codes, size_t count, std::string* out) {
  size_t at = out->size();
  out->resize(at + count);
  for (size_t i = 0; i < count; ++i) (*out)[at + i] = static_cast<char>(codes[i] & 0xff);
}

void AppendCodes16(const uint16_t* codes, size_t count, std::string* out) {
  size_t at = out->size();
  out->resize(at + 2 * count);
  auto* bytes = reinterpret_cast<uint8_t*>(out->data() + at);
  for (size_t i = 0; i < count; ++i) PutLE16(bytes + 2 * i, codes[i]);
}

void AppendFloat32(const float* volts, size_t count, std::string* out) {
  size_t at = out->size();
  out->resize(at + 4 * count);
  auto* bytes = reinterpret_cast<uint8_t*>(out->data() + at);
  for (size_t i = 0; i < count; ++i) PutLE32(bytes + 4 * i, std::bit_cast<uint32_t>(volts[i]));
}

void ReadFloat32(const uint8_t* data, size_t count, float* out) {
  for (size_t i = 0; i < count; ++i) out[i] = std::bit_cast<float>(GetLE32(data + 4 * i));
}

}  // namespace kv
