#include "view/trace_columns.h"

#include <algorithm>
#include <cmath>

namespace kvview {
namespace {

// Lowest and highest of codes[first, last); the loop is plain so that the
// compiler vectorises it (this is where a long record spends its time).
void MinMax(const uint16_t* codes, size_t first, size_t last, uint16_t& lo, uint16_t& hi) {
  uint16_t l = lo, h = hi;
  for (size_t i = first; i < last; ++i) {
    l = std::min(l, codes[i]);
    h = std::max(h, codes[i]);
  }
  lo = l;
  hi = h;
}

// The first sample index whose position is at or after `column`.
size_t FirstSampleAt(double column, ColumnMapping m, size_t count) {
  double index = std::ceil((column - m.first_column) / m.columns_per_sample);
  if (index <= 0) return 0;
  if (index >= static_cast<double>(count)) return count;
  return static_cast<size_t>(index);
}

}  // namespace

void ReduceColumns(std::span<const uint16_t> codes, ColumnMapping mapping,
                   std::span<ColumnSpan> out) {
  std::fill(out.begin(), out.end(), ColumnSpan{});
  const size_t count = codes.size();
  if (count == 0 || !(mapping.columns_per_sample > 0) || !std::isfinite(mapping.first_column) ||
      !std::isfinite(mapping.columns_per_sample)) {
    return;  // nothing to place (a record without a sample rate, say)
  }
  const double last_position =
      mapping.first_column + static_cast<double>(count - 1) * mapping.columns_per_sample;
  for (size_t c = 0; c < out.size(); ++c) {
    const double column = static_cast<double>(c);
    if (column + 1 <= mapping.first_column || column > last_position) continue;
    size_t first = FirstSampleAt(column, mapping, count);
    size_t last = FirstSampleAt(column + 1, mapping, count);
    if (first > 0) --first;  // join to the sample before this column
    if (last <= first) last = first + 1;
    uint16_t lo = UINT16_MAX, hi = 0;
    MinMax(codes.data(), first, last, lo, hi);
    out[c] = {static_cast<int16_t>(std::min<uint16_t>(lo, INT16_MAX)),
              static_cast<int16_t>(std::min<uint16_t>(hi, INT16_MAX))};
  }
}

void ResampleColumns(std::span<const ColumnSpan> from, std::span<ColumnSpan> out) {
  const size_t n = from.size(), m = out.size();
  for (size_t c = 0; c < m; ++c) {
    const size_t first = c * n / m;
    const size_t last = std::max(first + 1, (c + 1) * n / m);
    ColumnSpan span;
    for (size_t i = first; i < std::min(last, n); ++i) {
      if (from[i].Empty()) continue;
      span.lo = span.Empty() ? from[i].lo : std::min(span.lo, from[i].lo);
      span.hi = std::max(span.hi, from[i].hi);
    }
    out[c] = span;
  }
}

}  // namespace kvview
