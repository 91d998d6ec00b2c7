/*
 * Turns one channel of a record into the payload bytes of a waveform answer, SLICE samples at a
 * time, so the working memory stays bounded however long the record is. Sizing text and writing
 * any format run through the same slice loop, one adding up lengths and the other passing bytes
 * on, so the length counted is that of the text written.
 */
#include "serve/wave_block.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/scpi_block.h"

namespace kvserve {

namespace {

// Samples converted per slice.
constexpr uint64_t SLICE = 65536;

// Appends one slice of samples from `first` to `out` in the block's format.
bool AppendSlice(const WaveBlock& block, uint64_t first, uint64_t count, std::string* out) {
  const kv_record* record = block.record.get();
  if (block.format == WaveFormat::BYTE || block.format == WaveFormat::WORD) {
    std::vector<uint16_t> codes(count);
    if (kv_record_codes(record, block.channel, first, count, codes.data()) != KV_OK) return false;
    if (block.format == WaveFormat::BYTE) kv::AppendCodes8(codes.data(), count, out);
    else kv::AppendCodes16(codes.data(), count, out);
    return true;
  }
  std::vector<float> volts(count);
  if (kv_record_volts(record, block.channel, first, count, volts.data()) != KV_OK) return false;
  if (block.format == WaveFormat::REAL) {
    kv::AppendFloat32(volts.data(), count, out);
    return true;
  }
  char text[32];
  for (uint64_t i = 0; i < count; ++i) {
    // A comma precedes each value except the block's first, so slices join cleanly: sample 65536
    // opens the second slice with one.
    bool lead = first + i == 0;
    int n = std::snprintf(text, sizeof text, lead ? "%.7G" : ",%.7G", static_cast<double>(volts[i]));
    out->append(text, static_cast<size_t>(n));
  }
  return true;
}

// Calls `take` with each slice's bytes in order.
template <typename Take>
bool ForEachSlice(const WaveBlock& block, Take take) {
  std::string bytes;
  for (uint64_t first = 0; first < block.count; first += SLICE) {
    bytes.clear();
    // The last slice may be short: 70000 samples make slices of 65536 and 4464.
    if (!AppendSlice(block, first, std::min(SLICE, block.count - first), &bytes)) return false;
    if (!take(bytes)) return false;
  }
  return true;
}

}  // namespace

bool WavePayloadSize(const WaveBlock& block, uint64_t* size) {
  // Indexed by the WaveFormat value, so the order must follow the enum; 1000 REAL samples give
  // 4000 bytes without reading the record.
  constexpr uint64_t WIDTHS[] = {1, 2, 4};  // BYTE, WORD, REAL
  if (block.format != WaveFormat::ASCII) {
    *size = block.count * WIDTHS[static_cast<int>(block.format)];
    return true;
  }
  uint64_t total = 0;
  bool ok = ForEachSlice(block, [&](const std::string& bytes) {
    total += bytes.size();
    return true;
  });
  *size = total;
  // After a refused read, *size holds only the slices before it.
  return ok;
}

bool WriteWavePayload(const WaveBlock& block, const AnswerWriter& write) {
  return ForEachSlice(block, [&](const std::string& bytes) { return write(bytes.data(), bytes.size()); });
}

}  // namespace kvserve
