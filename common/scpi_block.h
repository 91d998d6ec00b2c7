// IEEE 488.2 definite-length arbitrary blocks as a served instrument sends
// waveforms: '#', one digit n, n digits giving the byte count, the bytes.
// Payloads of samples are little-endian: 8-bit codes, 16-bit codes, or
// 32-bit IEEE floats (volts). Pure functions shared by the server that
// writes blocks and the client that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// Largest payload a header of nine count digits can announce.
constexpr size_t SCPI_BLOCK_MAX = 999999999;

// "#15" for 5 bytes, "#41024" for 1024. `length` at most SCPI_BLOCK_MAX.
std::string ScpiBlockHeader(size_t length);

enum class BlockHeader { COMPLETE, NEED_MORE, INVALID };

// Reads a block header at the start of `data` (`size` bytes there so far):
// COMPLETE with *header_size and *payload_size, NEED_MORE when the header
// is cut short, INVALID when the bytes are not a definite-length header
// (an indefinite "#0" block included).
BlockHeader ParseScpiBlockHeader(const uint8_t* data, size_t size, size_t* header_size,
                                 size_t* payload_size);

// Appends `count` samples to `out`: codes as bytes, codes as 16-bit
// little-endian words, or volts as 32-bit little-endian floats.
void AppendCodes8(const uint16_t* codes, size_t count, std::string* out);
void AppendCodes16(const uint16_t* codes, size_t count, std::string* out);
void AppendFloat32(const float* volts, size_t count, std::string* out);

// Reads `count` 32-bit little-endian floats from `data`.
void ReadFloat32(const uint8_t* data, size_t count, float* out);

}  // namespace kv
