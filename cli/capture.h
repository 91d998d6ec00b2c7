// Triggered captures and roll streaming through a Scope's exports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/scope.h"

namespace kvscope {

constexpr int CHANNELS = 4;
constexpr uint16_t MAX_VOLT_DIV = 8;
constexpr uint16_t MAX_TIME_BASE = 37;
constexpr uint32_t MAX_RECORD = 4u << 20;  // samples per channel
constexpr uint32_t ROLL_WINDOW = 10240;    // samples the roll export keeps per channel

struct CaptureSettings {
  uint16_t channel_mask = 0xF;   // bit 0 = channel 1
  uint16_t volt_div = 4;         // volts-per-division step, 0..8
  uint16_t time_base = 10;       // time-base step, 0..37
  uint16_t trigger_source = 0;   // channel 0..3
  uint16_t trigger_level = 128;  // 0..255
  bool falling = false;
  uint16_t trigger_position = 50;  // percent of the record before the trigger
  uint16_t channel_position = 128; // vertical position of every channel, 0..255
  uint32_t length = 10240;         // samples per channel
  double trigger_timeout = 2.0;    // seconds before the trigger is forced
};

struct Record {
  std::array<std::vector<uint16_t>, CHANNELS> channels;
  bool forced = false;  // no trigger came in time; the record was forced
};

// Sends the whole configuration (channels, positions, trigger, sample rate,
// record length). False with *why naming the command that failed.
bool Configure(const Scope& scope, const CaptureSettings& settings, std::string* why);

// Starts a record, waits for it (forcing the trigger after the time-out) and
// reads it out.
bool CaptureRecord(const Scope& scope, const CaptureSettings& settings, Record* record,
                   std::string* why);

// Streams roll data for `seconds`; `on_progress(samples)` is called after
// every read. The record holds the last window of samples.
bool StreamRoll(const Scope& scope, const CaptureSettings& settings, double seconds,
                const std::function<void(uint64_t)>& on_progress, Record* record,
                std::string* why);

}  // namespace kvscope
