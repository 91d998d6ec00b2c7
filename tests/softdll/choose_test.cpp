// dsoSFChooseData: peak-preserving decimation, copying, even picking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "KVSoftDll.h"

namespace {

constexpr uint16_t UNTOUCHED = 0xAAAA;
constexpr uint16_t BASELINE = 128;

std::vector<uint16_t> Ramp(uint32_t count) {
  std::vector<uint16_t> ramp(count);
  std::iota(ramp.begin(), ramp.end(), uint16_t{0});
  return ramp;
}

// Runs the call on a source of exactly src.size() samples and a destination
// with one guard sample behind the m asked for.
std::vector<uint16_t> Choose(const std::vector<uint16_t>& src, uint32_t method, uint32_t m) {
  std::vector<uint16_t> dst(m + 1, UNTOUCHED);
  EXPECT_EQ(dsoSFChooseData(src.data(), static_cast<uint32_t>(src.size()), method, dst.data(), m),
            1u);
  EXPECT_EQ(dst[m], UNTOUCHED) << "wrote past " << m << " samples";
  dst.pop_back();
  return dst;
}

TEST(PeakDecimation, KeepsAOneSampleGlitchAtEveryPosition) {
  struct Case {
    uint32_t n, m;
  };
  // Even and odd output counts, the scan and roll reductions (128 to 32),
  // uneven windows and a single output.
  for (Case c : {Case{1000, 100}, Case{1000, 333}, Case{128, 32}, Case{10, 9}, Case{7, 3},
                 Case{1000, 1}, Case{3, 1}}) {
    for (uint16_t glitch : {uint16_t{0}, uint16_t{255}}) {
      for (uint32_t at = 0; at < c.n; ++at) {
        std::vector<uint16_t> src(c.n, BASELINE);
        src[at] = glitch;
        const auto out = Choose(src, KV_CHOOSE_PEAK, c.m);
        ASSERT_NE(std::find(out.begin(), out.end(), glitch), out.end())
            << "n " << c.n << " m " << c.m << " glitch " << glitch << " at " << at;
        if (c.m >= 2 && c.n >= 3) {
          EXPECT_NE(std::find(out.begin(), out.end(), BASELINE), out.end())
              << "the baseline must survive next to the glitch";
        }
      }
    }
  }
}

TEST(PeakDecimation, PairsHoldMaximumThenMinimumOfTwoWindows) {
  struct Case {
    uint32_t n, m;
    std::vector<uint16_t> expected;
  };
  // Ramp source: a window pair's maximum is its last sample, its minimum its
  // first. Window i starts at floor(i * n / m).
  for (const Case& c :
       {Case{16, 4, {7, 0, 15, 8}}, Case{10, 4, {4, 0, 9, 5}}, Case{128, 32, {7, 0, 15, 8, 23, 16}},
        Case{9, 3, {5, 0, 8}}}) {  // odd m: last window 6..8, mean of 3..8 is 5.5
    const auto out = Choose(Ramp(c.n), KV_CHOOSE_PEAK, c.m);
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()))
        << "n " << c.n << " m " << c.m;
  }
}

TEST(PeakDecimation, LastOddWindowGivesTheExtremeFartherFromItsMean) {
  // m = 3 of 9: the last window is samples 6..8, the mean is taken over 3..8.
  std::vector<uint16_t> dip(9, 100);
  dip[7] = 40;
  EXPECT_EQ(Choose(dip, KV_CHOOSE_PEAK, 3)[2], 40);
  std::vector<uint16_t> spike(9, 100);
  spike[8] = 180;
  EXPECT_EQ(Choose(spike, KV_CHOOSE_PEAK, 3)[2], 180);
}

TEST(ChooseData, CopiesAndHoldsTheLastSampleWhenNotShorter) {
  const std::vector<uint16_t> src = {5, 9, 300};
  for (uint32_t method : {uint32_t{KV_CHOOSE_PEAK}, uint32_t{0}, uint32_t{3}}) {
    EXPECT_EQ(Choose(src, method, 3), src) << "method " << method;
    EXPECT_EQ(Choose(src, method, 6), (std::vector<uint16_t>{5, 9, 300, 300, 300, 300}))
        << "method " << method;
  }
}

TEST(ChooseData, OtherMethodsPickEvenlySpacedSamples) {
  for (uint32_t method : {uint32_t{0}, uint32_t{1}, uint32_t{7}}) {
    EXPECT_EQ(Choose(Ramp(100), method, 10),
              (std::vector<uint16_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(Choose(Ramp(10), method, 4), (std::vector<uint16_t>{0, 2, 5, 7}));
  }
}

TEST(ChooseData, EmptySourceWritesZeros) {
  EXPECT_EQ(Choose({}, KV_CHOOSE_PEAK, 5), std::vector<uint16_t>(5, 0));
  uint16_t dst[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
  EXPECT_EQ(dsoSFChooseData(nullptr, 0, KV_CHOOSE_PEAK, dst, 3), 1u) << "no source is needed";
  EXPECT_EQ(dst[2], 0);
}

TEST(ChooseData, ZeroOutputsWritesNothing) {
  EXPECT_TRUE(Choose(Ramp(10), KV_CHOOSE_PEAK, 0).empty());
  EXPECT_EQ(dsoSFChooseData(nullptr, 0, KV_CHOOSE_PEAK, nullptr, 0), 1u);
}

TEST(ChooseData, RefusesMissingArraysWithoutWriting) {
  const auto src = Ramp(8);
  uint16_t dst[4] = {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED};
  EXPECT_EQ(dsoSFChooseData(nullptr, 8, KV_CHOOSE_PEAK, dst, 4), 0u);
  EXPECT_EQ(dsoSFChooseData(src.data(), 8, KV_CHOOSE_PEAK, nullptr, 4), 0u);
  EXPECT_EQ(std::count(dst, dst + 4, UNTOUCHED), 4);
}

}  // namespace
