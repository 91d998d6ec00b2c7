// Integer-factor resampling of one channel by a polyphase filter bank.
#pragma once

#include <cstdint>

namespace kvsoft {

enum class Kernel { SINC, LINEAR };

// Writes count samples: dst[j] is the source interpolated at source time
// trigger + phase + (j - trigger) / factor, rounded and held to 0..255.
// Reads only src[0..count-1]; taps outside repeat the edge sample.
// False (nothing written) when the working memory cannot be had.
bool Stretch(const uint16_t* src, uint32_t count, uint64_t trigger, double phase, uint32_t factor,
             Kernel kernel, uint16_t* dst);

}  // namespace kvsoft
