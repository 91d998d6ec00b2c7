// One screenful of data handed from the acquisition thread to the window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/kvscope.h"
#include "view/trace_columns.h"

namespace kvview {

// The measurements of each channel over what the screen shows.
struct Measured {
  std::array<kv_measurements, KV_CHANNELS> values{};
  std::array<bool, KV_CHANNELS> ok{};  // false: not measured (off, or nothing shown)
};

// The math channel of the shown part of a record, as the layer made it: one
// channel on its own scale (V, or V² for a product), its trigger index
// counted from the first sample shown.
struct MathTrace {
  std::string label;  // e.g. "CH1-CH2"
  kv_record_info info{};
  std::vector<uint16_t> codes;
  std::shared_ptr<const kv_record> record;
};

// A source a spectrum is taken of: a channel (0..3) or the math channel.
constexpr int MATH_SOURCE = KV_CHANNELS;

// The spectrum shown: levels of every bin from 0 Hz on, bin_hz apart.
struct SpectrumTrace {
  int source = 0;
  int window = KV_WINDOW_HANN;
  int unit = KV_LEVEL_DBV;
  double bin_hz = 0;
  uint64_t samples = 0;    // per transform
  uint32_t averages = 0;   // spectra averaged into it
  std::vector<float> levels;
  bool has_peak = false;
  kv_peak peak{};          // the highest, in `unit`
};

// The whole record reduced once to OVERVIEW_COLUMNS min/max columns per
// channel, for the overview strip.
constexpr size_t OVERVIEW_COLUMNS = 4096;
struct Overview {
  std::array<std::vector<ColumnSpan>, KV_CHANNELS> columns;  // empty for a channel that is off
};

// Statistics of each channel's measurements over the records so far (over
// the shown window of each).
struct Statistics {
  std::array<kv_measurement_stats, KV_CHANNELS> values{};
  std::array<bool, KV_CHANNELS> ok{};
};

struct Frame {
  kv_record_info info{};  // scales, sample rate, trigger index, over range
  // Converter codes per channel; empty for a channel that is off.
  std::array<std::vector<uint16_t>, KV_CHANNELS> codes;
  // Taken over the zoomed window, and only while the measurements show.
  Measured measured;
  // The record the codes came from, for saving; null when there is none.
  std::shared_ptr<const kv_record> record;
  // A strip chart (roll): the newest sample sits at the right edge.
  bool strip = false;
  // Made while math or the spectrum is on; empty otherwise.
  std::shared_ptr<const MathTrace> math;
  std::shared_ptr<const SpectrumTrace> spectrum;
  std::shared_ptr<const Statistics> statistics;
  // Made with the frame (null: the painter reduces the record itself).
  std::shared_ptr<const Overview> overview;
};

// `frame`'s overview: each channel's codes in OVERVIEW_COLUMNS columns.
std::shared_ptr<const Overview> OverviewOf(const Frame& frame);

}  // namespace kvview
