// dsoSFProcessALTData: interleave the two converters of a channel pair, which
// sample one input at alternate instants, into one record at twice the rate.
#include <algorithm>
#include <cstdint>

#include "KVSoftDll.h"
#include "softdll/trigger_position.h"

namespace {

// First stream position of the merged record: the merged record spans
// count / 2 stream positions, of which P percent lie before the trigger.
uint64_t MergeStart(uint32_t count, uint16_t trigger_position) {
  const uint64_t trigger = kvsoft::TriggerSample(count, trigger_position);
  const uint64_t start = trigger - trigger / 2;
  const uint64_t last_allowed = count - 1 - (count - 1) / 2;  // reads stay below count
  return std::min(start, last_allowed);
}

}  // namespace

extern "C" uint32_t KV_API dsoSFProcessALTData(uint16_t* dst, const uint16_t* first,
                                               const uint16_t* second, uint32_t count,
                                               uint16_t trigger_position, uint32_t) {
  if (count == 0) return 1;
  if (dst == nullptr || first == nullptr || second == nullptr) return 0;
  const uint64_t start = MergeStart(count, trigger_position);
  const uint16_t* a = first + start;
  const uint16_t* b = second + start;
  const uint64_t pairs = count / 2;
  for (uint64_t i = 0; i < pairs; ++i) {
    dst[2 * i] = a[i];
    dst[2 * i + 1] = b[i];
  }
  if (count % 2 != 0) dst[count - 1] = a[pairs];
  return 1;
}
