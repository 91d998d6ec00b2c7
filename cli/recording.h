// A capture in physical units: the settings it was taken with, the
// instrument it came from and the instrument profile that scales its codes
// to volts and its sample numbers to seconds from the trigger.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/units.h"
#include "common/instrument_profile.h"

namespace kvscope {

constexpr int CHANNELS = 4;

struct CaptureSettings {
  uint16_t channel_mask = 0xF;   // bit 0 = channel 1
  uint16_t volt_div = 5;         // volts-per-division step, 0..8
  uint16_t time_base = 18;       // time-base step, 0..37
  uint16_t trigger_source = 0;   // channel 0..3
  uint16_t trigger_level = 128;  // 0..255
  bool falling = false;
  uint16_t trigger_position = 50;  // percent of the record before the trigger
  uint16_t channel_position = 128; // vertical position of every channel, 0..255
  uint32_t length = 10240;         // samples per channel
  double trigger_timeout = 2.0;    // seconds before the trigger is forced
};

struct Recording {
  kv::InstrumentProfile profile;
  std::string profile_source = "built-in";  // or the profile file's name
  std::string instrument;                   // e.g. "USB 0"
  std::string serial;
  CaptureSettings settings;
  bool roll = false;    // a roll stream: no trigger, time from the first sample
  bool scan = false;    // a scan stream: no trigger, time from the first sample
  bool forced = false;  // no trigger came; the record was forced
  bool raw = false;     // outputs carry codes, not volts

  // Channels switched on, 0..3.
  std::vector<int> Channels() const;
  bool streamed() const { return roll || scan; }
  // Samples per second per channel as delivered (a roll, and a scan at the
  // slow time-base steps, keeps one of four).
  double SampleRate() const;
  // Index of the trigger sample: time 0.
  double TriggerIndex() const;
  double TimeOf(uint64_t index) const;
  double VoltsOf(double code) const;
  double VoltsPerDivision() const;
  // Seconds per horizontal division.
  double SecondsPerDivision() const;
  // "# "-free metadata lines, key and value, for file headers and captions.
  std::vector<std::pair<std::string, std::string>> Metadata() const;
};

// Roll readouts, and scans at the slow steps, deliver one sample for every
// STREAM_DECIMATION the instrument takes.
constexpr int STREAM_DECIMATION = 4;

}  // namespace kvscope
