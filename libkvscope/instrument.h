// The handle behind kv_instrument: one driver, its lock, the profile, the
// settings in force and the detail of the last failure. Every call on a
// handle holds its mutex; kv_force and kv_abort only touch atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "common/instrument_profile.h"
#include "kvscope.h"
#include "libkvscope/driver.h"
#include "libkvscope/instrument_lock.h"
#include "libkvscope/record.h"
#include "platform/link_call.h"

struct kv_instrument {
  std::mutex mutex;
  std::unique_ptr<kvlayer::Driver> driver;
  std::unique_ptr<kvlayer::InstrumentLock> lock;
  kv::InstrumentProfile profile;
  kv_open_options options{};
  kv_settings settings{};                  // as chosen
  kvlayer::InstrumentSettings steps;       // the same as the instrument takes them
  bool applied = false;                    // steps were sent since the handle opened
  std::atomic<bool> force_flag{false};
  // Counts kv_abort calls. A capture or stream reads it when called, before
  // it takes the mutex, and ends once it moves: an abort that comes while
  // the call still waits for another to finish is not lost.
  std::atomic<uint32_t> abort_epoch{0};
  // Freed records' arrays, reused by the next capture.
  std::shared_ptr<kvlayer::CodesPool> codes_pool = std::make_shared<kvlayer::CodesPool>();

  std::mutex error_mutex;
  std::string last_error;
};

namespace kvlayer {

// One call on a handle: holds its mutex, and is one link call, so once a
// device-link transfer of the call times out the rest of the call fails at
// once instead of waiting out the time-out again at every step.
class Operation {
 public:
  explicit Operation(kv_instrument* instrument) : guard_(instrument->mutex) {}

 private:
  std::lock_guard<std::mutex> guard_;
  kvplat::LinkCall call_;
};

// Records `detail` as the handle's last failure, prefixed with its address,
// and returns `status`.
int Fail(kv_instrument* instrument, int status, const std::string& detail);

// Records `detail` as the calling thread's last failure of a call without a
// handle (kv_last_error(NULL) gives it) and returns `status`.
int FailFree(int status, const std::string& detail);

// Settings the way kv_set_settings takes them: steps chosen from `wanted`,
// `chosen` the physical values of those steps. KV_ERR_RANGE or
// KV_ERR_ARGUMENT with *detail naming the field.
int ChooseSteps(const kv::InstrumentProfile& profile, const kv_settings& wanted,
                InstrumentSettings* steps, kv_settings* chosen, std::string* detail);

// Sends `steps` through the driver and keeps them as the settings in force.
int ApplySteps(kv_instrument* instrument, const InstrumentSettings& steps,
               const kv_settings& chosen);

// Samples per second per channel a record or stream of `steps` delivers.
double DeliveredRate(const kv::InstrumentProfile& profile, const InstrumentSettings& steps,
                     int streamed);

// The record metadata of the settings in force (length, scales, trigger).
kv_record_info InfoOf(const kv_instrument* instrument, int streamed);

// What a `size` of 0 stands for in the structs that grew since the first
// version: their first version's fields, so a caller built with that header
// is never written past its struct.
constexpr uint32_t SETTINGS_V1_SIZE = offsetof(kv_settings, averages);
constexpr uint32_t RECORD_INFO_V1_SIZE = offsetof(kv_record_info, averages);

// Copies a versioned struct: min(sizes) bytes, the caller's size kept.
template <typename T>
void CopySized(T* out, const T& value) {
  uint32_t size = out->size;
  size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(static_cast<void*>(out), &value, n);
  out->size = size;
}

}  // namespace kvlayer
