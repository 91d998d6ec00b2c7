#include "view/frame.h"

#include <algorithm>

namespace kvview {

std::shared_ptr<const Overview> OverviewOf(const Frame& frame) {
  auto overview = std::make_shared<Overview>();
  const double per_sample = static_cast<double>(OVERVIEW_COLUMNS) / std::max<uint64_t>(1, frame.info.length);
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (frame.codes[c].empty()) continue;
    overview->columns[c].resize(OVERVIEW_COLUMNS);
    ReduceColumns(frame.codes[c], {0, per_sample}, overview->columns[c]);
  }
  return overview;
}

}  // namespace kvview
