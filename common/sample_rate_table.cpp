// SampleRateTable rows and the sample-rate packet.
#include "common/sample_rate_table.h"

#include <array>

#include "base/le_bytes.h"

namespace kv {
namespace {

struct SampleRateRow {
  int32_t counter;
  int32_t high_rate_counter;
  uint8_t clock_bits;
};

// The counters of the slow rows are uneven on purpose; they are what the
// instrument's clock divider expects.
constexpr std::array<SampleRateRow, SAMPLE_RATE_ROWS> SAMPLE_RATE_TABLE = {{
    {-1, -1, 0},                      // 0
    {-1, -1, 0},                      // 1
    {-1, -1, 0},                      // 2
    {-1, -1, 0},                      // 3
    {-1, -1, 0},                      // 4
    {-1, -1, 0},                      // 5
    {-1, -1, 0},                      // 6
    {-1, -1, 0},                      // 7
    {-1, -1, 0},                      // 8
    {-1, -1, 0},                      // 9
    {-1, -1, 0},                      // 10
    {-1, -1, 1},                      // 11
    {-4, -4, 2},                      // 12
    {-9, -9, 3},                      // 13
    {-19, -19, 3},                    // 14
    {-49, -49, 3},                    // 15
    {-99, -99, 3},                    // 16
    {-199, -199, 3},                  // 17
    {-499, -499, 3},                  // 18
    {-999, -999, 3},                  // 19
    {-1999, -1999, 3},                // 20
    {-4999, -4999, 3},                // 21
    {-9999, -9999, 3},                // 22
    {-19999, -19999, 3},              // 23
    {-49999, -12499, 3},              // 24
    {-99998, -24999, 3},              // 25
    {-200001, -49999, 3},             // 26
    {-500001, -124998, 3},            // 27
    {-1000006, -250001, 3},           // 28
    {-2000016, -500001, 3},           // 29
    {-5000036, -1249986, 3},          // 30
    {-9993072, -2500013, 3},          // 31
    {-23068672, -9993072, 3},         // 32
    {-49830752, -14684226, 3},        // 33
    {-23068672, -23068672, 3},        // 34
    {-49830752, -49830752, 3},        // 35
    {-49830752, -49830752, 3},        // 36
    {-49830752, -49830752, 3},        // 37
}};

}  // namespace

SampleRate LookupSampleRate(uint16_t time_base, uint32_t high_rate) {
  if (time_base >= SAMPLE_RATE_ROWS) {
    return {static_cast<int32_t>(high_rate), CLOCK_BITS_BEYOND_TABLE};
  }
  const SampleRateRow& row = SAMPLE_RATE_TABLE[time_base];
  bool high = (high_rate & 0xFFFF) != 0;
  return {high ? row.high_rate_counter : row.counter, row.clock_bits};
}

CommandPacket SampleRatePacket(const SampleRate& rate) {
  CommandPacket packet = MakePacket(CMD_SAMPLE_RATE, SAMPLE_RATE_PACKET_LENGTH);
  packet.bytes[2] = rate.clock_bits & 3;
  PutLE32(packet.data() + 4, static_cast<uint32_t>(rate.counter));
  return packet;
}

}  // namespace kv
