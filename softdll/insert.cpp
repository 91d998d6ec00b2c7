// dsoSFInsert: sin(x)/x or linear interpolation of one channel at the fastest
// time bases, aligned on the readout's shared sub-sample trigger phase.
#include <algorithm>
#include <cstdint>

#include "KVSoftDll.h"
#include "softdll/polyphase.h"
#include "softdll/trigger_phase.h"
#include "softdll/trigger_position.h"

extern "C" uint32_t KV_API dsoSFInsert(const uint16_t* src, uint16_t* dst,
                                       const ReadControl* control, uint32_t method,
                                       uint16_t channel, uint8_t* state) {
  if (src == nullptr || dst == nullptr || control == nullptr) return 0;
  const uint32_t count = control->ReadLength;
  if (count == 0) return 1;
  const uint32_t factor = KV_INSERT_FACTOR(control->TimeBaseIndex);
  if (factor == 1) {
    std::copy(src, src + count, dst);
    return 1;
  }
  const uint64_t trigger = kvsoft::TriggerSample(count, control->TriggerPosition);
  const double phase = kvsoft::SharedTriggerPhase(src, *control, channel, trigger, state);
  const kvsoft::Kernel kernel =
      method == KV_INSERT_LINEAR ? kvsoft::Kernel::LINEAR : kvsoft::Kernel::SINC;
  return kvsoft::Stretch(src, count, trigger, phase, factor, kernel, dst) ? 1 : 0;
}
