// What the USB and LAN roads share about a record: the read quantum a record
// length is rounded to, where the wanted window lies in the longer read, the
// channel and trigger record of the settings, and the clock of the USB
// road's export calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kv_records.h"
#include "libkvscope/driver.h"

namespace kvlayer {

// The USB road times each export call it makes on the calling thread: an
// export that failed after waiting out the link's whole time-out got no
// answer, and a diagnosis ping would only wait the time-out again.
class ExportCallClock {
 public:
  ExportCallClock();   // the calling thread's export call starts now
  ~ExportCallClock();  // and ends
  ExportCallClock(const ExportCallClock&) = delete;
  ExportCallClock& operator=(const ExportCallClock&) = delete;
  // True inside such a call once the link's time-out has passed since it began.
  static bool WaitedOutLink();
};

// A readout moves whole blocks of 128 sample groups; a record length that is
// not a multiple leaves the last samples unread, so the instrument records
// and reads the next multiple and the driver hands out the samples asked for.
constexpr uint32_t READ_QUANTUM = 128;
inline uint32_t RoundUp(uint32_t length) {
  uint64_t rounded = (static_cast<uint64_t>(length) + READ_QUANTUM - 1) / READ_QUANTUM * READ_QUANTUM;
  return static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX / 4));
}

// Index of the trigger sample in a readout of `length` samples at `percent`.
inline uint32_t TriggerIndex(uint32_t length, uint16_t percent) {
  return static_cast<uint32_t>(std::ceil(static_cast<double>(length) * percent * 0.01 - 1e-9));
}

// Where a record of s.length samples starts in the read of RoundUp(s.length):
// the trigger stays where a readout of s.length puts it.
inline uint32_t WindowSkip(uint32_t length, uint16_t percent) {
  return TriggerIndex(RoundUp(length), percent) - TriggerIndex(length, percent);
}

// The channels switched on, their volts-per-division steps and the trigger
// source of `s`, as the channel and trigger command takes them.
inline ChannelTriggerSettings ChannelTriggerInput(const InstrumentSettings& s) {
  ChannelTriggerSettings input{};
  for (int c = 0; c < CHANNELS; ++c) {
    input.ChannelOn[c] = (s.channel_mask >> c) & 1u;
    input.VoltDivIndex[c] = s.volt_div[c];
  }
  input.TriggerSource = s.trigger_source;
  return input;
}

// The record of `s` as a readout reads it: RoundUp(s.length) samples, in
// work arrays when that is longer than the caller's, whose window is copied
// out afterwards.
class RecordRead {
 public:
  // KV_OK, or KV_ERR_NO_MEMORY with *detail when the work arrays cannot be had.
  int Prepare(const InstrumentSettings& s, const std::array<uint16_t*, CHANNELS>& codes,
              std::string* detail) {
    settings_ = s;
    codes_ = codes;
    control_ = ReadControl{};
    control_.ChannelMask = static_cast<uint16_t>(s.channel_mask);
    control_.TimeBaseIndex = s.time_base;
    control_.TriggerSource = s.trigger_source;
    control_.TriggerPosition = s.trigger_position;
    control_.ReadLength = RoundUp(s.length);
    arrays_ = codes;
    if (control_.ReadLength == s.length) return KV_OK;
    try {
      for (auto& w : work_) w.resize(control_.ReadLength);
    } catch (const std::bad_alloc&) {
      *detail = "no memory for " + std::to_string(control_.ReadLength) + " samples per channel";
      return KV_ERR_NO_MEMORY;
    }
    for (int c = 0; c < CHANNELS; ++c) arrays_[c] = work_[c].data();
    return KV_OK;
  }
  const ReadControl& control() const { return control_; }
  // Where the readout puts its samples.
  const std::array<uint16_t*, CHANNELS>& arrays() const { return arrays_; }
  // After a successful readout: the wanted window keeps the trigger where a
  // readout of s.length puts it.
  void Finish() {
    if (control_.ReadLength == settings_.length) return;
    uint32_t skip = WindowSkip(settings_.length, settings_.trigger_position);
    for (int c = 0; c < CHANNELS; ++c) {
      std::memcpy(codes_[c], work_[c].data() + skip, settings_.length * sizeof(uint16_t));
    }
  }

 private:
  InstrumentSettings settings_;
  ReadControl control_{};
  std::array<uint16_t*, CHANNELS> codes_{}, arrays_{};
  std::array<std::vector<uint16_t>, CHANNELS> work_;
};

}  // namespace kvlayer
