#include "sim/trigger.h"

#include <algorithm>
#include <cmath>

#include "base/le_bytes.h"

namespace kvsim {
namespace {

constexpr int64_t NOISE_SEARCH = int64_t{1} << 20;
constexpr size_t SEARCH_BLOCK = 4096;

bool Crosses(uint8_t before, uint8_t now, uint8_t count, bool falling) {
  return falling ? before > count && now <= count : before < count && now >= count;
}

// How many samples to look through before giving up.
int64_t SearchSpan(const SampleMemory& memory, unsigned channel) {
  if (memory.signal(channel).shape == Shape::NOISE) return NOISE_SEARCH;
  double frequency = memory.Frequency(channel);
  if (frequency <= 0.0) return 0;
  double period = 1.0 / (frequency * memory.timeline().interval());
  return static_cast<int64_t>(std::min(2.0 * period + 2.0, static_cast<double>(MEMORY_POSITIONS)));
}

}  // namespace

TriggerMode ParseTriggerMode(const uint8_t* packet) {
  TriggerMode mode;
  uint8_t flags = packet[2];
  mode.output = (flags & 0x80) != 0;
  mode.condition = (flags >> 5) & 3;
  mode.type = (flags >> 3) & 3;
  mode.falling = (flags & 0x04) != 0;
  mode.selector = (packet[3] >> 1) & 7;
  mode.flag = (packet[3] & 1) != 0;
  mode.count = kv::GetLE32(packet + 4) & 0x07FFFFFF;
  mode.value = kv::GetLE16(packet + 8) & 0x03FF;
  return mode;
}

uint8_t TriggerCount(uint16_t level_value) {
  long count = std::lround(level_value * 255.0 / TRIGGER_LEVEL_FULL);
  return static_cast<uint8_t>(std::clamp(count, 0L, 255L));
}

std::optional<int64_t> FindTrigger(const SampleMemory& memory, unsigned channel, uint8_t count,
                                   bool falling, int64_t from) {
  auto [low, high] = memory.CountRange(channel);
  bool reachable = falling ? low <= count && count < high : low < count && count <= high;
  int64_t span = SearchSpan(memory, channel);
  if (!reachable || span == 0) return std::nullopt;
  uint8_t bytes[SEARCH_BLOCK + 1];
  for (int64_t done = 0; done < span; done += SEARCH_BLOCK) {
    size_t block = static_cast<size_t>(std::min<int64_t>(SEARCH_BLOCK, span - done));
    // One sample before the block, so a crossing at its first sample counts.
    memory.RenderChannel(channel, Instants{from + done - 1, block + 1, 0.0}, bytes);
    for (size_t i = 1; i <= block; ++i) {
      if (Crosses(bytes[i - 1], bytes[i], count, falling)) return from + done + static_cast<int64_t>(i) - 1;
    }
  }
  return std::nullopt;
}

}  // namespace kvsim
