// PeakCounterTable and the peak-detect packet.
#include "common/peak_detect.h"

#include <array>

#include "base/le_bytes.h"

namespace kv {
namespace {

struct PeakCounterRow {
  uint32_t counter;
  uint32_t high_rate_counter;
};

constexpr uint32_t Count(uint32_t n) { return 0x10000000u - n; }

constexpr std::array<PeakCounterRow, PEAK_COUNTER_ROWS> PEAK_COUNTER_TABLE = {{
    {Count(1), Count(1)},                  // 0
    {Count(1), Count(1)},                  // 1
    {Count(1), Count(1)},                  // 2
    {Count(1), Count(1)},                  // 3
    {Count(1), Count(1)},                  // 4
    {Count(1), Count(1)},                  // 5
    {Count(1), Count(1)},                  // 6
    {Count(1), Count(1)},                  // 7
    {Count(1), Count(1)},                  // 8
    {Count(1), Count(1)},                  // 9
    {Count(1), Count(1)},                  // 10
    {Count(1), Count(1)},                  // 11
    {Count(1), Count(1)},                  // 12
    {Count(19), Count(19)},                // 13
    {Count(39), Count(39)},                // 14
    {Count(99), Count(99)},                // 15
    {Count(199), Count(199)},              // 16
    {Count(399), Count(399)},              // 17
    {Count(999), Count(999)},              // 18
    {Count(1999), Count(1999)},            // 19
    {Count(3999), Count(3999)},            // 20
    {Count(9999), Count(9999)},            // 21
    {Count(19999), Count(19999)},          // 22
    {Count(39999), Count(39999)},          // 23
    {Count(99999), Count(24999)},          // 24
    {Count(199999), Count(49999)},         // 25
    {Count(399999), Count(99999)},         // 26
    {Count(999999), Count(249999)},        // 27
    {Count(1999999), Count(499999)},       // 28
    {Count(3999999), Count(999999)},       // 29
    {Count(9999999), Count(2499999)},      // 30
    {Count(19999999), Count(4999999)},     // 31
    {Count(39999999), Count(9999999)},     // 32
    {Count(99999999), Count(24999999)},    // 33
    {Count(199999999), Count(49999999)},   // 34
}};

}  // namespace

std::optional<uint32_t> PeakCounter(uint16_t time_base, uint16_t high_rate) {
  if (time_base >= PEAK_COUNTER_ROWS) return std::nullopt;
  const PeakCounterRow& row = PEAK_COUNTER_TABLE[time_base];
  return high_rate != 0 ? row.high_rate_counter : row.counter;
}

CommandPacket PeakDetectPacket(uint32_t counter, bool enable) {
  CommandPacket packet = MakePacket(CMD_PEAK_DETECT, PEAK_DETECT_PACKET_LENGTH);
  PutLE32(packet.data() + 2, counter);
  packet.bytes[6] = enable ? 1 : 0;
  return packet;
}

}  // namespace kv
