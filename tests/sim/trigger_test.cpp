// The trigger search on a slow signal generator: it samples held table points
// sparsely, and must still find the very sample a search of every sample finds.
#include "sim/trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "base/le_bytes.h"
#include "sim/calibration.h"
#include "sim/dds.h"
#include "sim/sample_memory.h"
#include "sim/switch_word.h"

namespace {

using namespace kvsim;

constexpr size_t TABLE_POINTS = 50;

// Three cycles of a sine per table pass, so one pass crosses a level several
// times.
void LoadTable(Dds& dds) {
  std::vector<uint8_t> bytes(2 * TABLE_POINTS);
  for (size_t i = 0; i < TABLE_POINTS; ++i) {
    double phase = 2.0 * std::numbers::pi * 3.0 * static_cast<double>(i) / TABLE_POINTS;
    kv::PutLE16(bytes.data() + 2 * i, static_cast<uint16_t>(std::lround(2048 + 1500 * std::sin(phase))));
  }
  dds.WritePoints(bytes.data(), TABLE_POINTS);
  dds.FinishDownload(TABLE_POINTS);
}

// Counts of channel 0 for samples from - 1 to from + span - 1.
std::vector<uint8_t> RenderSpan(const SampleMemory& memory, int64_t from, int64_t span) {
  std::vector<uint8_t> counts(static_cast<size_t>(span) + 1);
  memory.RenderChannel(0, Instants{from - 1, counts.size(), 0.0}, counts.data());
  return counts;
}

// The first sample at or after `from` whose count crosses `count`, looking at
// every sample.
std::optional<int64_t> EverySampleSearch(const std::vector<uint8_t>& counts, uint8_t count, bool falling,
                                         int64_t from) {
  for (size_t i = 1; i < counts.size(); ++i) {
    bool crosses =
        falling ? counts[i - 1] > count && counts[i] <= count : counts[i - 1] < count && counts[i] >= count;
    if (crosses) return from + static_cast<int64_t>(i) - 1;
  }
  return std::nullopt;
}

TEST(TriggerSearch, HeldSignalGeneratorPointsGiveTheSameSampleAsASearchOfEverySample) {
  InputConfig inputs;
  Calibration calibration;
  Dds dds;
  LoadTable(dds);
  Signals signals{};
  signals[0].shape = Shape::DDS;
  SampleMemory memory(inputs, calibration, dds, signals, 1);
  auto [low, high] = memory.CountRange(0);
  ASSERT_LT(low + 1, high);

  struct Case {
    uint16_t divider;
    double interval;  // seconds; samples per point = divider / (1e8 x interval)
  } cases[] = {
      {1, 1e-8},      // one point per sample: searched sample by sample
      {7, 2.5e-7},    // 17.5 samples per point
      {3, 1e-6},      // 33.3...
      {1, 1e-6},      // 100
      {6553, 1e-8},   // 6553
      {65535, 1e-8},  // 65535, the slowest generator over a fast time base
  };
  const int64_t starts[] = {0, 12345, int64_t{1} << 40};
  const int counts[] = {low + 1, (low + high) / 2, high};
  for (const Case& c : cases) {
    dds.SetDivider(c.divider);
    memory.timeline().SetInterval(0, c.interval);
    // Two periods of the played signal (three cycles per pass) and a sample more.
    double period = TABLE_POINTS / 3.0 * c.divider / (1e8 * c.interval);
    auto span = static_cast<int64_t>(2.0 * period + 2.0);
    for (int64_t from : starts) {
      std::vector<uint8_t> rendered = RenderSpan(memory, from, span);
      for (int count : counts) {
        for (bool falling : {false, true}) {
          auto level = static_cast<uint8_t>(count);
          std::optional<int64_t> expected = EverySampleSearch(rendered, level, falling, from);
          EXPECT_EQ(FindTrigger(memory, 0, level, falling, from), expected)
              << "divider " << c.divider << " interval " << c.interval << " from " << from << " count "
              << count << (falling ? " falling" : " rising");
        }
      }
    }
  }
}

}  // namespace
