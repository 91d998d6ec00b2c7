// Min/max reduction of a trace to one vertical span per pixel column, so a
// record of any length costs the same to draw and no peak is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvview {

// The codes one pixel column covers; empty when no sample reaches it.
struct ColumnSpan {
  int16_t lo = -1;
  int16_t hi = -1;
  bool Empty() const { return lo < 0; }
};

// Where the samples fall on the columns: sample i sits at column position
// first_column + i * columns_per_sample (fractional; column c covers
// positions [c, c + 1)).
struct ColumnMapping {
  double first_column = 0;
  double columns_per_sample = 1;
};

// Fills `out` (one entry per column) with the lowest and highest code of the
// samples in each column, joined to the sample before the column so that the
// spans of neighbouring columns meet and the trace is continuous. Columns
// before the first sample or after the last stay empty; a column between two
// sparse samples holds the earlier one. A mapping that is not finite or
// not positive leaves every column empty.
void ReduceColumns(std::span<const uint16_t> codes, ColumnMapping mapping,
                   std::span<ColumnSpan> out);

// `from` (spans of equal columns across some width) merged or spread onto
// the columns of `out` across the same width: each takes the lowest and
// highest of the columns of `from` it covers.
void ResampleColumns(std::span<const ColumnSpan> from, std::span<ColumnSpan> out);

}  // namespace kvview
