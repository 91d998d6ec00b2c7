#include "cli/png_stored.h"

#include <algorithm>
#include <array>

#include "base/crc32.h"
#include "cli/host.h"

namespace kvscope {
namespace {

constexpr uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t MAX_STORED_BLOCK = 65535;
constexpr uint8_t COLOUR_TYPE_RGB = 2;
constexpr uint8_t FILTER_NONE = 0;
constexpr uint32_t ADLER_MODULUS = 65521;

uint32_t Adler32(const std::vector<uint8_t>& bytes) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : bytes) {
    a = (a + byte) % ADLER_MODULUS;
    b = (b + a) % ADLER_MODULUS;
  }
  return (b << 16) | a;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Chunk: length (4, big-endian), type (4), data, CRC of type and data (4).
void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  size_t crc_start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out, kvbase::Crc32(0, out.data() + crc_start, out.size() - crc_start));
}

// zlib stream: header 78 01, stored blocks (final bit, LEN and ~LEN
// little-endian, the bytes), Adler-32 of the raw bytes big-endian.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t offset = 0;
  do {
    size_t length = std::min(MAX_STORED_BLOCK, raw.size() - offset);
    bool last = offset + length == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(offset),
               raw.begin() + static_cast<ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < raw.size());
  PutBE32(out, Adler32(raw));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeStoredPng(const Image& image) {
  std::vector<uint8_t> png(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
  // IHDR: width, height, bit depth 8, colour type, compression, filter, interlace.
  std::vector<uint8_t> header;
  PutBE32(header, static_cast<uint32_t>(image.width));
  PutBE32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, COLOUR_TYPE_RGB, 0, 0, 0});
  AppendChunk(png, "IHDR", header);
  // Each row is its filter byte and the row's pixels.
  size_t row_bytes = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((row_bytes + 1) * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(FILTER_NONE);
    auto row = image.pixels.begin() + static_cast<ptrdiff_t>(y * row_bytes);
    raw.insert(raw.end(), row, row + static_cast<ptrdiff_t>(row_bytes));
  }
  AppendChunk(png, "IDAT", ZlibStored(raw));
  AppendChunk(png, "IEND", {});
  return png;
}

bool WriteStoredPng(const Image& image, const std::string& path, std::string* why) {
  std::vector<uint8_t> bytes = EncodeStoredPng(image);
  std::string reason;
  if (WriteWholeFile(path, bytes.data(), bytes.size(), &reason)) return true;
  if (why) *why = reason;
  return false;
}

#if defined(_WIN32)
// No libpng in the Windows build: captures are written with stored blocks.
bool WritePng(const Image& image, const std::string& path, std::string* why) {
  return WriteStoredPng(image, path, why);
}
#endif

}  // namespace kvscope
