// dsoSFProcessALTData: two converters at alternate instants merge into one
// record at twice the rate, with the trigger kept at its percentage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/softdll/signals.h"

namespace {

using kvsofttest::Sine;

constexpr uint16_t UNTOUCHED = 0xAAAA;

// Merges streams of exactly `count` samples into count samples plus a guard.
std::vector<uint16_t> Merge(const std::vector<uint16_t>& first, const std::vector<uint16_t>& second,
                            uint16_t trigger_position) {
  const auto count = static_cast<uint32_t>(first.size());
  std::vector<uint16_t> merged(count + 1, UNTOUCHED);
  EXPECT_EQ(
      dsoSFProcessALTData(merged.data(), first.data(), second.data(), count, trigger_position, 0),
      1u);
  EXPECT_EQ(merged[count], UNTOUCHED) << "wrote past count";
  merged.pop_back();
  return merged;
}

TEST(AltMerge, SineSampledAtTwoPhasesMergesIntoTheSineAtTwiceTheRate) {
  // Converter 1 samples at even instants, converter 2 at odd ones (instants
  // in merged sample periods); the merged record starts at instant 2 * start.
  const Sine sine{127.5, 120.0, 0.031, 0.4};
  struct Case {
    uint32_t count;
    uint16_t percent;
    uint32_t start;  // floor(count P / 100) - floor(count P / 200), held to the streams
  };
  for (Case c : {Case{1000, 50, 250}, Case{1000, 10, 50}, Case{1000, 0, 0}, Case{1000, 100, 500},
                 Case{999, 33, 165}, Case{1001, 100, 500},  // 501 would read stream sample 1001
                 Case{1000, 65535, 500},                    // above 100 counts as 100
                 Case{1, 50, 0}, Case{2, 100, 1}}) {
    const auto first = kvsofttest::Record(sine, c.count, 0, 2);
    const auto second = kvsofttest::Record(sine, c.count, 1, 2);
    const auto merged = Merge(first, second, c.percent);
    for (uint32_t j = 0; j < c.count; ++j) {
      ASSERT_EQ(merged[j], sine.Sample(2.0 * c.start + j))
          << "count " << c.count << " P " << c.percent << " at " << j;
    }
  }
}

TEST(AltMerge, TriggerStaysAtItsPercentageOfTheMergedRecord) {
  // Streams carry their own instants, so the merged record says which instant
  // each position shows. The trigger is stream position floor(count P / 100),
  // instant twice that; it must land at P percent of the merged record.
  for (uint32_t count : {1000u, 1001u, 37u}) {
    std::vector<uint16_t> first(count), second(count);
    for (uint32_t k = 0; k < count; ++k) {
      first[k] = static_cast<uint16_t>(2 * k);
      second[k] = static_cast<uint16_t>(2 * k + 1);
    }
    for (uint16_t percent = 0; percent <= 100; ++percent) {
      const auto merged = Merge(first, second, percent);
      for (uint32_t j = 1; j < count; ++j) ASSERT_EQ(merged[j], merged[j - 1] + 1);
      const int64_t trigger_instant = 2 * (int64_t{count} * percent / 100);
      const int64_t trigger_index = trigger_instant - merged[0];
      EXPECT_LE(std::abs(trigger_index - int64_t{count} * percent / 100), 1)
          << "count " << count << " P " << percent;
    }
  }
}

TEST(AltMerge, ZeroCountWritesNothing) {
  uint16_t dst = UNTOUCHED;
  EXPECT_EQ(dsoSFProcessALTData(&dst, nullptr, nullptr, 0, 50, 0), 1u);
  EXPECT_EQ(dst, UNTOUCHED);
}

TEST(AltMerge, RefusesMissingArraysWithoutWriting) {
  const std::vector<uint16_t> stream(4, 7);
  std::vector<uint16_t> dst(4, UNTOUCHED);
  EXPECT_EQ(dsoSFProcessALTData(nullptr, stream.data(), stream.data(), 4, 50, 0), 0u);
  EXPECT_EQ(dsoSFProcessALTData(dst.data(), nullptr, stream.data(), 4, 50, 0), 0u);
  EXPECT_EQ(dsoSFProcessALTData(dst.data(), stream.data(), nullptr, 4, 50, 0), 0u);
  EXPECT_EQ(dst, std::vector<uint16_t>(4, UNTOUCHED));
}

}  // namespace
