// The samples of a math channel: each the operation on its sources' volts,
// kept as float volts and as codes on the result's scale.
#pragma once

#include "kvscope.h"

namespace kvlayer {

// Fills channel 0 of `out` (its volts and codes already `out->info.length`
// long) with `math` applied to `record`'s channels `math.a` and `b` (`b` is
// read only by operations of two sources); the codes are the volts at
// `to_code` codes a volt around the code `position`, held to 0..255.
void FillMath(const kv_record& record, const kv_math& math, int b, double to_code, double position,
              kv_record* out);

}  // namespace kvlayer
