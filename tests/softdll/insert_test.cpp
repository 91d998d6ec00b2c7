// dsoSFInsert: interpolation around the trigger at the fastest time bases,
// against sines whose value at every instant is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/le_bytes.h"
#include "tests/softdll/signals.h"

namespace {

using kvsofttest::Control;
using kvsofttest::FULL_SCALE;
using kvsofttest::Sine;
using kvsofttest::WorstError;
using State = std::array<uint8_t, KV_INSERT_STATE_SIZE>;

constexpr uint16_t UNTOUCHED = 0xAAAA;
// Sinc interpolation of 8-bit samples must stay within 1% of full scale of
// the analytic sine (2.55 codes): the samples' own rounding accounts for half
// a code, the output's rounding for another half.
constexpr double SINC_ERROR_BOUND = 0.01 * FULL_SCALE;

// The record's trigger sample for P percent.
uint32_t TriggerSample(uint32_t count, uint16_t percent) {
  return static_cast<uint32_t>(uint64_t{count} * std::min<uint16_t>(percent, 100) / 100);
}

void AskForAlignment(ReadControl& control, uint8_t slope, uint16_t level) {
  control.Application[KV_APP_TRIGGER_ALIGN] = slope;
  kv::PutLE16(control.Application + KV_APP_TRIGGER_LEVEL, level);
}

// Interpolates src (exactly ReadLength samples: nothing beyond may be read)
// into ReadLength samples plus a guard.
std::vector<uint16_t> Insert(const std::vector<uint16_t>& src, const ReadControl& control,
                             uint32_t method, uint16_t channel, uint8_t* state) {
  std::vector<uint16_t> dst(control.ReadLength + 1, UNTOUCHED);
  EXPECT_EQ(dsoSFInsert(src.data(), dst.data(), &control, method, channel, state), 1u);
  EXPECT_EQ(dst.back(), UNTOUCHED) << "wrote past ReadLength";
  dst.pop_back();
  return dst;
}

TEST(Insert, SincFollowsABandLimitedSineAndLinearDoesWorse) {
  struct Case {
    uint16_t time_base;
    uint32_t factor;  // documented factor of that time base
    double cycles;    // per source sample, below the source's Nyquist 0.5
    uint16_t percent;
  };
  constexpr uint32_t COUNT = 16384;
  for (Case c : {Case{9, 2, 0.21, 50}, Case{8, 4, 0.13, 10}, Case{6, 16, 0.05, 50},
                 Case{5, 32, 0.3, 80}, Case{3, 128, 0.25, 50}, Case{0, 1024, 0.04, 50}}) {
    const Sine sine{127.5, 120.0, c.cycles, 0.3};
    const auto src = kvsofttest::Record(sine, COUNT);
    const ReadControl control = Control(COUNT, c.time_base, c.percent);
    const uint32_t trigger = TriggerSample(COUNT, c.percent);
    State state{};
    const double sinc = WorstError(Insert(src, control, KV_INSERT_SINC, 0, state.data()), sine,
                                   trigger, 0, c.factor);
    state = {};
    const double linear = WorstError(Insert(src, control, KV_INSERT_LINEAR, 0, state.data()), sine,
                                     trigger, 0, c.factor);
    EXPECT_LE(sinc, SINC_ERROR_BOUND) << "time base " << c.time_base;
    EXPECT_GT(linear, sinc) << "time base " << c.time_base;
    if (c.cycles >= 0.2) {
      EXPECT_GT(linear, 2 * SINC_ERROR_BOUND) << "time base " << c.time_base;
    }
  }
}

TEST(Insert, WithoutAlignmentSourceSamplesLandEveryFactorOutputsFromTheTrigger) {
  struct Case {
    uint16_t time_base;
    uint32_t factor;
    uint16_t percent;
  };
  constexpr uint32_t COUNT = 4096;
  const auto src = kvsofttest::Record(Sine{127.5, 120.0, 0.17, 0.0}, COUNT);
  for (Case c :
       {Case{9, 2, 50}, Case{7, 8, 0}, Case{4, 64, 100}, Case{0, 1024, 25}, Case{1, 512, 250}}) {
    for (uint32_t method : {uint32_t{KV_INSERT_SINC}, uint32_t{KV_INSERT_LINEAR}}) {
      const ReadControl control = Control(COUNT, c.time_base, c.percent);
      State state{};
      const auto out = Insert(src, control, method, 0, state.data());
      const uint32_t trigger = TriggerSample(COUNT, c.percent);
      for (int64_t j = trigger % c.factor; j < COUNT; j += c.factor) {
        const int64_t source = trigger + (j - trigger) / static_cast<int64_t>(c.factor);
        ASSERT_EQ(out[j], src[source]) << "time base " << c.time_base << " output " << j;
      }
    }
  }
}

TEST(Insert, LinearIsExactOnARamp) {
  // Source k holds 4k, so source time u reads 4u.
  constexpr uint32_t COUNT = 60;
  std::vector<uint16_t> ramp(COUNT);
  for (uint32_t k = 0; k < COUNT; ++k) ramp[k] = static_cast<uint16_t>(4 * k);
  const ReadControl control = Control(COUNT, 8, 50);  // factor 4
  const auto out = Insert(ramp, control, KV_INSERT_LINEAR, 0, nullptr);
  const uint32_t trigger = TriggerSample(COUNT, 50);
  for (uint32_t j = 0; j < COUNT; ++j) EXPECT_EQ(out[j], 4 * trigger + j - trigger) << j;
}

TEST(Insert, TriggerCrossingIsAlignedAndSharedByTheOtherChannels) {
  // Channel 0 crosses `level` with the asked slope `offset` source samples
  // from the trigger sample; channel 1 is another signal sampled at the same
  // instants. Factor 32 (time base 5).
  constexpr uint32_t COUNT = 8192;
  constexpr uint32_t FACTOR = 32;
  constexpr uint16_t PERCENT = 40;
  constexpr double CYCLES = 0.08;
  const uint32_t trigger = TriggerSample(COUNT, PERCENT);
  const Sine other{120.0, 90.0, 0.11, 1.0};
  const auto other_src = kvsofttest::Record(other, COUNT);
  struct Case {
    uint8_t slope;
    uint16_t level;
    double offset;
  };
  for (Case c :
       {Case{KV_TRIGGER_ALIGN_RISING, 128, 0.37}, Case{KV_TRIGGER_ALIGN_RISING, 128, -0.6},
        Case{KV_TRIGGER_ALIGN_FALLING, 128, 0.0}, Case{KV_TRIGGER_ALIGN_FALLING, 128, 2.5},
        Case{KV_TRIGGER_ALIGN_RISING, 200, 0.3}, Case{KV_TRIGGER_ALIGN_FALLING, 60, -1.25}}) {
    // 128 + a sin(2 pi CYCLES t + radians) passes the level at trigger + offset,
    // rising for a > 0 and falling for a < 0.
    const double amplitude = c.slope == KV_TRIGGER_ALIGN_RISING ? 100.0 : -100.0;
    const double radians = std::asin((c.level - 128.0) / amplitude) -
                           2 * std::numbers::pi * CYCLES * (trigger + c.offset);
    const Sine trigger_sine{128.0, amplitude, CYCLES, radians};
    const auto trigger_src = kvsofttest::Record(trigger_sine, COUNT);
    ReadControl control = Control(COUNT, 5, PERCENT, 0);
    AskForAlignment(control, c.slope, c.level);

    State state{};
    const auto first = Insert(trigger_src, control, KV_INSERT_SINC, 0, state.data());
    const auto second = Insert(other_src, control, KV_INSERT_SINC, 1, state.data());
    EXPECT_LE(WorstError(first, trigger_sine, trigger, c.offset, FACTOR), SINC_ERROR_BOUND)
        << "level " << c.level << " offset " << c.offset;
    EXPECT_LE(WorstError(second, other, trigger, c.offset, FACTOR), SINC_ERROR_BOUND)
        << "level " << c.level << " offset " << c.offset << ": channel 1 shares the phase";

    // Another channel first (no trigger channel in the readout): phase 0
    // for it and for every later call of the readout.
    State other_first{};
    const auto alone = Insert(other_src, control, KV_INSERT_SINC, 1, other_first.data());
    const auto after = Insert(trigger_src, control, KV_INSERT_SINC, 0, other_first.data());
    EXPECT_LE(WorstError(alone, other, trigger, 0, FACTOR), SINC_ERROR_BOUND);
    EXPECT_LE(WorstError(after, trigger_sine, trigger, 0, FACTOR), SINC_ERROR_BOUND);
  }
}

TEST(Insert, AlignmentIsOffUnlessTheApplicationBytesAskForIt) {
  constexpr uint32_t COUNT = 2048;
  const uint32_t trigger = TriggerSample(COUNT, 50);
  const Sine sine{128.0, 100.0, 0.05, -2 * std::numbers::pi * 0.05 * (trigger + 0.4)};
  const auto src = kvsofttest::Record(sine, COUNT);
  for (uint8_t align : {uint8_t{KV_TRIGGER_ALIGN_NONE}, uint8_t{3}, uint8_t{0xFF}}) {
    ReadControl control = Control(COUNT, 6, 50);
    AskForAlignment(control, align, 128);
    State state{};
    const auto out = Insert(src, control, KV_INSERT_SINC, 0, state.data());
    EXPECT_LE(WorstError(out, sine, trigger, 0, 16), SINC_ERROR_BOUND) << int{align};
  }
  // A level the signal never crosses near the trigger leaves phase 0 too.
  ReadControl control = Control(COUNT, 6, 50);
  AskForAlignment(control, KV_TRIGGER_ALIGN_RISING, 250);
  State state{};
  EXPECT_LE(WorstError(Insert(src, control, KV_INSERT_SINC, 0, state.data()), sine, trigger, 0, 16),
            SINC_ERROR_BOUND);
}

TEST(Insert, ReadsOnlyTheRecordAndWritesEveryOutputAtAnyTriggerPosition) {
  // Sources are exactly ReadLength long (the sanitizer build catches any
  // read beyond); full-scale steps make the sinc overshoot, which is held to
  // the sample range.
  for (uint32_t count : {1u, 2u, 3u, 17u, 1000u}) {
    std::vector<uint16_t> src(count);
    for (uint32_t k = 0; k < count; ++k) src[k] = (k / 3) % 2 ? 255 : 0;
    for (uint16_t percent : {uint16_t{0}, uint16_t{50}, uint16_t{100}, uint16_t{65535}}) {
      for (uint16_t time_base : {uint16_t{0}, uint16_t{5}, uint16_t{9}}) {
        for (uint32_t method : {uint32_t{KV_INSERT_SINC}, uint32_t{KV_INSERT_LINEAR}}) {
          ReadControl control = Control(count, time_base, percent);
          AskForAlignment(control, KV_TRIGGER_ALIGN_RISING, 128);
          State state{};
          const auto out = Insert(src, control, method, 0, state.data());
          EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v <= 255; }))
              << "count " << count << " P " << percent << " time base " << time_base;
        }
      }
    }
  }
}

TEST(Insert, SlowerTimeBasesCopyTheRecord) {
  const std::vector<uint16_t> src = {0, 300, 7, 65535, 12};
  for (uint16_t time_base : {uint16_t{10}, uint16_t{24}, uint16_t{37}}) {
    State state{};
    EXPECT_EQ(Insert(src, Control(5, time_base, 50), KV_INSERT_SINC, 0, state.data()), src);
  }
}

TEST(Insert, EmptyRecordWritesNothingAndMissingArgumentsAreRefused) {
  const std::vector<uint16_t> src(8, 100);
  std::vector<uint16_t> dst(8, UNTOUCHED);
  State state{};
  const ReadControl empty = Control(0, 5, 50);
  EXPECT_EQ(dsoSFInsert(src.data(), dst.data(), &empty, KV_INSERT_SINC, 0, state.data()), 1u);
  const ReadControl control = Control(8, 5, 50);
  EXPECT_EQ(dsoSFInsert(nullptr, dst.data(), &control, KV_INSERT_SINC, 0, state.data()), 0u);
  EXPECT_EQ(dsoSFInsert(src.data(), nullptr, &control, KV_INSERT_SINC, 0, state.data()), 0u);
  EXPECT_EQ(dsoSFInsert(src.data(), dst.data(), nullptr, KV_INSERT_SINC, 0, state.data()), 0u);
  EXPECT_EQ(dst, std::vector<uint16_t>(8, UNTOUCHED));
}

}  // namespace
