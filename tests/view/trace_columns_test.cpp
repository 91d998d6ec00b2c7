// Min/max reduction: every sample lands in its column, neighbouring columns
// join, and no peak is lost however long the record.
#include "view/trace_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kvview {
namespace {

struct Case {
  const char* name;
  std::vector<uint16_t> codes;
  ColumnMapping mapping;
  size_t columns;
  std::vector<ColumnSpan> expected;
};

constexpr ColumnSpan NONE{};

TEST(ReduceColumns, SpansPerColumn) {
  const Case cases[] = {
      {"four samples a column, joined to the sample before",
       {5, 9, 1, 7, 3, 3, 8, 2}, {0, 0.25}, 3, {{1, 9}, {2, 8}, NONE}},
      {"sparse samples hold until the next one",
       {10, 20, 30}, {0, 2}, 6, {{10, 10}, {10, 10}, {10, 20}, {20, 20}, {20, 30}, NONE}},
      {"a record starting inside the screen leaves the left columns empty",
       {40, 50}, {2.5, 1}, 5, {NONE, NONE, {40, 40}, {40, 50}, NONE}},
      {"a record starting left of the screen shows only what reaches it",
       {1, 2, 3, 4, 5, 6}, {-3, 1}, 3, {{3, 4}, {4, 5}, {5, 6}}},
      {"no samples", {}, {0, 1}, 2, {NONE, NONE}},
      {"a record without a sample rate places nothing", {1, 2}, {NAN, INFINITY}, 2, {NONE, NONE}},
      {"nor one with a backwards mapping", {1, 2}, {0, -1}, 2, {NONE, NONE}},
  };
  for (const Case& c : cases) {
    std::vector<ColumnSpan> out(c.columns, ColumnSpan{7, 7});
    ReduceColumns(c.codes, c.mapping, out);
    for (size_t i = 0; i < c.columns; ++i) {
      EXPECT_EQ(out[i].lo, c.expected[i].lo) << c.name << ", column " << i;
      EXPECT_EQ(out[i].hi, c.expected[i].hi) << c.name << ", column " << i;
    }
  }
}

TEST(ReduceColumns, OneSampleSpikeInAMillionIsDrawn) {
  std::vector<uint16_t> codes(1 << 20, 128);
  const size_t spike = 777'777;
  codes[spike] = 255;
  codes[spike + 1] = 0;
  std::vector<ColumnSpan> out(1600);
  const ColumnMapping mapping{0, 1600.0 / codes.size()};
  ReduceColumns(codes, mapping, out);
  const size_t column = static_cast<size_t>(spike * mapping.columns_per_sample);
  EXPECT_EQ(out[column].hi, 255);
  EXPECT_EQ(out[column].lo, 0);
  EXPECT_EQ(out[column + 1].lo, 128) << "the spike stays in its own column";
  EXPECT_EQ(out[0].lo, 128);
  EXPECT_EQ(out[1599].hi, 128);
}

// Against a reference that places each sample by floor() of its position and
// adds the last sample before each column.
TEST(ReduceColumns, MatchesSampleBySamplePlacement) {
  std::mt19937 random(21);
  std::vector<uint16_t> codes(5000);
  for (uint16_t& code : codes) code = static_cast<uint16_t>(random() % 256);
  const ColumnMapping mappings[] = {{0, 0.01}, {0.3, 0.0317}, {-12.7, 0.2}, {3.5, 1.0},
                                    {0, 1.7}, {-400, 0.123}};
  for (const ColumnMapping& m : mappings) {
    std::vector<ColumnSpan> expected(300);
    int previous_column = -1;
    for (size_t i = 0; i < codes.size(); ++i) {
      const double position = m.first_column + i * m.columns_per_sample;
      const int column = static_cast<int>(std::floor(position));
      auto add = [&](int c, uint16_t code) {
        if (c < 0 || c >= static_cast<int>(expected.size())) return;
        ColumnSpan& s = expected[c];
        s.lo = s.Empty() ? code : std::min<int16_t>(s.lo, code);
        s.hi = s.Empty() ? code : std::max<int16_t>(s.hi, code);
      };
      // Columns passed over since the previous sample hold it; the new
      // column also takes it, joining the two.
      if (i > 0) {
        for (int c = previous_column + 1; c <= column; ++c) add(c, codes[i - 1]);
      }
      add(column, codes[i]);
      previous_column = column;
    }
    std::vector<ColumnSpan> out(300);
    ReduceColumns(codes, m, out);
    for (size_t c = 0; c < out.size(); ++c) {
      ASSERT_EQ(out[c].lo, expected[c].lo) << "mapping " << m.first_column << "+"
                                           << m.columns_per_sample << ", column " << c;
      ASSERT_EQ(out[c].hi, expected[c].hi) << "column " << c;
    }
  }
}

TEST(ResampleColumns, MergesOrSpreadsKeepingEveryPeak) {
  const std::vector<ColumnSpan> four = {{1, 3}, {2, 9}, NONE, {0, 4}};
  struct Resample {
    const char* name;
    size_t columns;
    std::vector<ColumnSpan> expected;
  } cases[] = {{"two columns from four", 2, {{1, 9}, {0, 4}}},
               {"the same width", 4, {{1, 3}, {2, 9}, NONE, {0, 4}}},
               {"eight from four: each spread over two", 8,
                {{1, 3}, {1, 3}, {2, 9}, {2, 9}, NONE, NONE, {0, 4}, {0, 4}}},
               {"one", 1, {{0, 9}}}};
  for (const Resample& c : cases) {
    std::vector<ColumnSpan> out(c.columns, ColumnSpan{7, 7});
    ResampleColumns(four, out);
    for (size_t i = 0; i < c.columns; ++i) {
      EXPECT_EQ(out[i].lo, c.expected[i].lo) << c.name << ", column " << i;
      EXPECT_EQ(out[i].hi, c.expected[i].hi) << c.name << ", column " << i;
    }
  }
}

}  // namespace
}  // namespace kvview
