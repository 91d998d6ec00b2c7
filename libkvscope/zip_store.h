// The byte layouts of a ZIP archive of stored (uncompressed) entries, as
// pure functions: a local header per entry, a central directory and its end
// record. Enough for a sigrok session file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvlayer::zip {

struct Entry {
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;    // stored: compressed and uncompressed sizes are equal
  uint32_t offset = 0;  // of its local header in the archive
};

// CRC-32 (the ZIP polynomial) of `size` bytes continuing from `crc` (0 to start).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The local file header of `entry` (30 bytes and the name).
std::vector<uint8_t> LocalHeader(const Entry& entry);

// The central directory of `entries` written at `offset`, and its end record.
std::vector<uint8_t> CentralDirectory(const std::vector<Entry>& entries, uint32_t offset);

}  // namespace kvlayer::zip
