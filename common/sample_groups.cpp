#include "common/sample_groups.h"

#include <algorithm>
#include <new>

namespace kv {

void SplitSampleGroups(const uint8_t* bytes, size_t groups, const ChannelPointers& channels,
                       size_t position) {
  uint16_t* first = channels[0] + position;
  uint16_t* second = channels[1] + position;
  uint16_t* third = channels[2] + position;
  uint16_t* fourth = channels[3] + position;
  for (size_t group = 0; group < groups; ++group, bytes += SAMPLE_GROUP_BYTES) {
    first[group] = bytes[0];
    second[group] = bytes[1];
    third[group] = bytes[2];
    fourth[group] = bytes[3];
  }
}

bool TakeChannelArrays(size_t samples, bool zeroed, ChannelArrays* arrays) {
  for (uint32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    uint16_t* array = zeroed ? new (std::nothrow) uint16_t[samples]()
                             : new (std::nothrow) uint16_t[samples];
    if (array == nullptr) {
      *arrays = ChannelArrays{};
      return false;
    }
    arrays->storage[channel].reset(array);
    arrays->pointers[channel] = array;
  }
  return true;
}

void ClearTails(const ChannelPointers& channels, size_t from, size_t samples) {
  if (from >= samples) return;
  for (uint16_t* channel : channels) std::fill(channel + from, channel + samples, 0);
}

}  // namespace kv
