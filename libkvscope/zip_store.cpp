#include "libkvscope/zip_store.h"

#include <array>

#include "base/crc32.h"
#include "base/le_bytes.h"

namespace kvlayer::zip {
namespace {

constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint16_t VERSION = 20;          // 2.0: stored entries, no extras
constexpr uint16_t DOS_DATE_1980 = 0x21;  // 1 January 1980, the epoch of ZIP dates
constexpr size_t LOCAL_SIZE = 30;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t END_SIZE = 22;

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) { return kvbase::Crc32(crc, data, size); }

// | offset | width | field                         |
// |--------|-------|-------------------------------|
// | 0      | 4     | 0x04034b50                    |
// | 4      | 2     | version needed (20)           |
// | 6      | 2     | flags (0)                     |
// | 8      | 2     | method (0, stored)            |
// | 10     | 2     | time (0)                      |
// | 12     | 2     | date (1980-01-01)             |
// | 14     | 4     | CRC-32                        |
// | 18     | 4     | compressed size               |
// | 22     | 4     | uncompressed size             |
// | 26     | 2     | name length                   |
// | 28     | 2     | extra length (0)              |
// | 30     | n     | name                          |
std::vector<uint8_t> LocalHeader(const Entry& e) {
  std::vector<uint8_t> h(LOCAL_SIZE + e.name.size(), 0);
  kv::PutLE32(&h[0], LOCAL_SIGNATURE);
  kv::PutLE16(&h[4], VERSION);
  kv::PutLE16(&h[12], DOS_DATE_1980);
  kv::PutLE32(&h[14], e.crc);
  kv::PutLE32(&h[18], e.size);
  kv::PutLE32(&h[22], e.size);
  kv::PutLE16(&h[26], static_cast<uint32_t>(e.name.size()));
  std::copy(e.name.begin(), e.name.end(), h.begin() + LOCAL_SIZE);
  return h;
}

// Central header: | 0 sig 0x02014b50 | 4 made by | 6 needed | 8 flags |
// 10 method | 12 time | 14 date | 16 CRC | 20 csize | 24 usize | 28 name len |
// 30 extra len | 32 comment len | 34 disk | 36 internal | 38 external |
// 42 local header offset | 46 name |.
// End record: | 0 sig 0x06054b50 | 4 disk | 6 directory disk | 8 entries here |
// 10 entries | 12 directory size | 16 directory offset | 20 comment len |.
std::vector<uint8_t> CentralDirectory(const std::vector<Entry>& entries, uint32_t offset) {
  std::vector<uint8_t> out;
  for (const Entry& e : entries) {
    std::vector<uint8_t> h(CENTRAL_SIZE + e.name.size(), 0);
    kv::PutLE32(&h[0], CENTRAL_SIGNATURE);
    kv::PutLE16(&h[4], VERSION);
    kv::PutLE16(&h[6], VERSION);
    kv::PutLE16(&h[14], DOS_DATE_1980);
    kv::PutLE32(&h[16], e.crc);
    kv::PutLE32(&h[20], e.size);
    kv::PutLE32(&h[24], e.size);
    kv::PutLE16(&h[28], static_cast<uint32_t>(e.name.size()));
    kv::PutLE32(&h[42], e.offset);
    std::copy(e.name.begin(), e.name.end(), h.begin() + CENTRAL_SIZE);
    out.insert(out.end(), h.begin(), h.end());
  }
  std::vector<uint8_t> end(END_SIZE, 0);
  kv::PutLE32(&end[0], END_SIGNATURE);
  kv::PutLE16(&end[8], static_cast<uint32_t>(entries.size()));
  kv::PutLE16(&end[10], static_cast<uint32_t>(entries.size()));
  kv::PutLE32(&end[12], static_cast<uint32_t>(out.size()));
  kv::PutLE32(&end[16], offset);
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

}  // namespace kvlayer::zip
