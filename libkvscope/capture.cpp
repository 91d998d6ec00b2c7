// The capture sequence: start, wait for the trigger (or force it), read the
// record (again where data was lost), check that the instrument still holds
// the settings, and hand out exactly the samples asked for.
#include <array>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "libkvscope/instrument.h"
#include "libkvscope/record.h"

namespace kvlayer {
namespace {

using Clock = std::chrono::steady_clock;

// The trigger state is asked for first after FIRST_POLL, then at twice the
// interval each time up to LONGEST_POLL: a short record is seen complete at
// once, and a long wait costs few round trips to the instrument.
constexpr auto FIRST_POLL = std::chrono::microseconds(250);
constexpr auto LONGEST_POLL = std::chrono::milliseconds(2);
// How long a forced record may take to complete.
constexpr auto FORCED_COMPLETION = std::chrono::seconds(2);

Clock::duration Seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

struct Take {
  bool forced = false;
  unsigned attempts = 0;
};

// What one pass of the sequence came to.
enum class Outcome { DONE, AGAIN, FAILED };

class Sequence {
 public:
  Sequence(kv_instrument* instrument, kv_record* record, uint32_t abort_epoch)
      : h_(instrument), d_(*instrument->driver), record_(record), abort_epoch_(abort_epoch) {}

  int Run() {
    unsigned restarts = h_->options.retries + 1;
    for (unsigned pass = 0; pass < restarts; ++pass) {
      Outcome outcome = Pass();
      if (outcome == Outcome::DONE) return KV_OK;
      if (outcome == Outcome::FAILED) return status_;
      // The instrument lost its settings (it restarted): send them again.
      if (int status = d_.Apply(h_->steps, &detail_); status != KV_OK) return Fail(h_, status, detail_);
    }
    return Fail(h_, KV_ERR_DATA, "the instrument lost its settings during " +
                                     std::to_string(restarts) + " capture(s) in a row: " + why_again_);
  }

  const Take& take() const { return take_; }

 private:
  Outcome Pass() {
    take_.forced = false;
    if (int status = d_.Start(&detail_); status != KV_OK) return Failed(status);
    Outcome waited = Wait();
    if (waited != Outcome::DONE) return waited;
    Outcome read = Read();
    if (read != Outcome::DONE) return read;
    // A record read from an instrument that restarted holds power-on samples.
    Acquisition state;
    if (int status = d_.State(&state, &detail_); status != KV_OK) return Failed(status);
    if (state != Acquisition::COMPLETE) {
      return Again("after the readout it no longer held the record (it restarted)");
    }
    return Outcome::DONE;
  }

  Outcome Wait() {
    const kv_settings& s = h_->settings;
    auto deadline = Clock::now() + Seconds(s.trigger_timeout_s);
    bool normal = s.sweep == KV_SWEEP_NORMAL;
    Clock::duration poll = FIRST_POLL;
    for (;;) {
      Acquisition state;
      if (int status = d_.State(&state, &detail_); status != KV_OK) return Failed(status);
      if (state == Acquisition::COMPLETE) return Outcome::DONE;
      if (state == Acquisition::IDLE) return Again("while it waited for the trigger it went idle (it restarted)");
      if (state == Acquisition::ROLLING) {
        if (int status = d_.LeaveRoll(&detail_); status != KV_OK) return Failed(status);
        return Again("another program switched roll mode on during the capture");
      }
      if (h_->abort_epoch.load() != abort_epoch_) {
        status_ = Fail(h_, KV_ERR_ABORTED, "kv_abort ended the capture while it waited for the trigger");
        return Outcome::FAILED;
      }
      bool force_now = h_->force_flag.exchange(false) || (!normal && !take_.forced && Clock::now() >= deadline);
      if (force_now && !take_.forced) {
        if (int status = d_.Force(&detail_); status != KV_OK) return Failed(status);
        take_.forced = true;
        deadline = Clock::now() + FORCED_COMPLETION;
      } else if (take_.forced && Clock::now() >= deadline) {
        status_ = Fail(h_, KV_ERR_TIMEOUT, "the instrument never finished the forced record");
        return Outcome::FAILED;
      }
      std::this_thread::sleep_for(poll);
      poll = std::min<Clock::duration>(poll * 2, LONGEST_POLL);
    }
  }

  Outcome Read() {
    const InstrumentSettings& s = h_->steps;
    std::array<uint16_t*, CHANNELS> arrays = {record_->codes[0].data(), record_->codes[1].data(),
                                              record_->codes[2].data(), record_->codes[3].data()};
    unsigned failures = 0;
    for (;;) {
      ++take_.attempts;
      int status = d_.ReadRecord(s, arrays, &detail_);
      if (status == KV_OK) return Outcome::DONE;
      if (status != KV_ERR_DATA) return Failed(status);
      // Lost data: the instrument still holds the record, read it again. The
      // LAN path mends lost datagrams itself, so every link gets `retries`.
      if (++failures > h_->options.retries) {
        status_ = Fail(h_, KV_ERR_DATA, detail_ + "; " + std::to_string(take_.attempts) +
                                            " readouts of the record failed");
        return Outcome::FAILED;
      }
    }
  }

  Outcome Failed(int status) {
    status_ = Fail(h_, status, detail_);
    return Outcome::FAILED;
  }

  Outcome Again(const char* why) {
    why_again_ = why;
    return Outcome::AGAIN;
  }

  kv_instrument* h_;
  Driver& d_;
  kv_record* record_;
  uint32_t abort_epoch_;  // as the call found it
  Take take_;
  int status_ = KV_OK;
  std::string detail_;
  std::string why_again_;
};

}  // namespace
}  // namespace kvlayer

namespace kvlayer {
namespace {

// One triggered record of the settings in force, with the caller holding the
// lock; a kv_abort after the call's `abort_epoch` ends it.
int CaptureOne(kv_instrument* instrument, uint32_t abort_epoch, std::unique_ptr<kv_record>* out) {
  auto record = std::unique_ptr<kv_record>(new (std::nothrow) kv_record);
  if (!record) return Fail(instrument, KV_ERR_NO_MEMORY, "no memory for a record");
  record->info = InfoOf(instrument, 0);
  record->pool = instrument->codes_pool;
  try {
    // The driver may fill all four arrays, whichever channels are on.
    for (auto& codes : record->codes) codes = record->pool->Take(instrument->steps.length);
  } catch (const std::bad_alloc&) {
    return Fail(instrument, KV_ERR_NO_MEMORY,
                "no memory for " + std::to_string(instrument->steps.length) + " samples per channel");
  }
  Sequence sequence(instrument, record.get(), abort_epoch);
  if (int status = sequence.Run(); status != KV_OK) return status;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (((record->info.channel_mask >> c) & 1u) == 0) {
      record->pool->Give(std::exchange(record->codes[c], Codes()));
    } else {
      record->position[c] = instrument->steps.position[c];
    }
  }
  record->source = instrument->driver->address();
  record->info.forced = sequence.take().forced ? 1 : 0;
  record->info.attempts = sequence.take().attempts;
  // The over-range is found when first wanted: with the volts, in one pass.
  *out = std::move(record);
  return KV_OK;
}

// The mean of `count` triggered records, sample by sample: each channel's
// volts kept exact beside its rounded codes. Over range and forced when any
// record was.
int CaptureAverage(kv_instrument* instrument, uint32_t count, uint32_t abort_epoch,
                   std::unique_ptr<kv_record>* out) {
  std::unique_ptr<kv_record> first;
  if (int status = CaptureOne(instrument, abort_epoch, &first); status != KV_OK) return status;
  const kv_record_info& info = first->info;
  uint32_t over_range = OverRangeMask(*first);
  std::array<std::vector<uint32_t>, KV_CHANNELS> sums;
  try {
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (((info.channel_mask >> c) & 1u) != 0) sums[c].assign(first->codes[c].begin(), first->codes[c].end());
    }
  } catch (const std::bad_alloc&) {
    return Fail(instrument, KV_ERR_NO_MEMORY, "no memory for the sums of an average");
  }
  for (uint32_t n = 1; n < count; ++n) {
    std::unique_ptr<kv_record> next;
    if (int status = CaptureOne(instrument, abort_epoch, &next); status != KV_OK) return status;
    for (int c = 0; c < KV_CHANNELS; ++c) {
      const Codes& codes = next->codes[c];
      for (size_t i = 0; i < sums[c].size(); ++i) sums[c][i] += codes[i];
    }
    first->info.forced |= next->info.forced;
    over_range |= OverRangeMask(*next);
    first->info.attempts += next->info.attempts;
    kv_record_free(next.release());
  }
  try {
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (sums[c].empty()) continue;
      const double scale = info.volts_per_div[c] / info.codes_per_div, position = first->position[c];
      ComputedVolts& volts = first->volts[c];
      volts.resize(sums[c].size());
      for (size_t i = 0; i < volts.size(); ++i) {
        double code = static_cast<double>(sums[c][i]) / count;
        volts[i] = static_cast<float>((code - position) * scale);
        first->codes[c][i] = static_cast<uint16_t>(std::lround(code));
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail(instrument, KV_ERR_NO_MEMORY, "no memory for the volts of an average");
  }
  first->info.averages = count;
  // The mean's codes stand for the records': their over-range is the records'.
  SetOverRange(*first, over_range);
  *out = std::move(first);
  return KV_OK;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_capture(kv_instrument* instrument, kv_record** out) {
  if (instrument == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  uint32_t abort_epoch = instrument->abort_epoch.load();
  kvlayer::Operation operation(instrument);
  instrument->force_flag = false;
  if (!instrument->applied) {
    if (int status = kvlayer::ApplySteps(instrument, instrument->steps, instrument->settings);
        status != KV_OK) {
      return status;
    }
  }
  std::unique_ptr<kv_record> record;
  uint32_t averages = instrument->settings.averages;
  int status = averages > 1 ? kvlayer::CaptureAverage(instrument, averages, abort_epoch, &record)
                            : kvlayer::CaptureOne(instrument, abort_epoch, &record);
  if (status != KV_OK) return status;
  *out = record.release();
  return KV_OK;
}

KVSCOPE_API int kv_force(kv_instrument* instrument) {
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  instrument->force_flag.store(true);
  return KV_OK;
}

KVSCOPE_API int kv_abort(kv_instrument* instrument) {
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  instrument->abort_epoch.fetch_add(1);
  return KV_OK;
}

}  // extern "C"
