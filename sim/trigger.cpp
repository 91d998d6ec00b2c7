#include "sim/trigger.h"

#include <algorithm>
#include <cmath>

#include "base/le_bytes.h"

namespace kvsim {
namespace {

constexpr int64_t NOISE_SEARCH = int64_t{1} << 20;
constexpr size_t SEARCH_BLOCK = 4096;
// Holds shorter than this are searched sample by sample.
constexpr double HELD_SEARCH_MIN_HOLD = 16.0;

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

uint8_t CountAt(const SampleMemory& memory, unsigned channel, int64_t sample) {
  uint8_t count = 0;
  memory.RenderChannel(channel, Instants{sample, 1, 0.0}, &count);
  return count;
}

// A source that holds each value for `hold` samples or more (a slow signal
// generator over a fast time base) changes at most once within `stride`
// samples when stride is a quarter of the hold (margin for rounding in the
// table position). So it is sampled every `stride` samples, and a change
// that crosses the level is located by bisection: the same sample a search
// of every sample finds, at a cost set by the table, not by the time base.
std::optional<int64_t> FindHeldCrossing(const SampleMemory& memory, unsigned channel, uint8_t count,
                                        bool falling, int64_t from, int64_t span, int64_t stride) {
  int64_t last = from + span - 1;
  int64_t before = from - 1;
  uint8_t before_count = CountAt(memory, channel, before);
  while (before < last) {
    int64_t after = std::min(before + stride, last);
    uint8_t after_count = CountAt(memory, channel, after);
    if (Crosses(before_count, after_count, count, falling)) {
      // The first sample past `before` that no longer shows before_count.
      int64_t low = before;
      int64_t high = after;
      while (high - low > 1) {
        int64_t middle = low + (high - low) / 2;
        (CountAt(memory, channel, middle) == before_count ? low : high) = middle;
      }
      return high;
    }
    before = after;
    before_count = after_count;
  }
  return std::nullopt;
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
  double hold = memory.HoldSamples(channel);
  if (hold >= HELD_SEARCH_MIN_HOLD) {
    auto stride = static_cast<int64_t>(std::min(hold / 4, static_cast<double>(span)));
    return FindHeldCrossing(memory, channel, count, falling, from, span, stride);
  }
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
