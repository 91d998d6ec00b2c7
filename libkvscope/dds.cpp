// The signal generator in hertz and volts: shapes built as DAC tables, a
// caller's table, the output switch, and the frequency really played.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "common/dds_frequency.h"
#include "libkvscope/instrument.h"


// The public table length is the instrument's table memory.
static_assert(KV_DDS_TABLE_POINTS == kv::DDS_MAX_TABLE_LENGTH);

namespace kvlayer {
namespace {

constexpr uint16_t DAC_MIDSCALE = 2048;
constexpr uint16_t DAC_MAX = 4095;
constexpr double DAC_VOLTS_PER_CODE = 2.5 / 2048.0;
constexpr double MAX_PEAK_V = 2.5;

// One period of each shape at phase 0..1, between -1 and 1, by kv_dds_waveform.
using Shape = double (*)(double phase);
constexpr Shape SHAPES[] = {
    [](double p) { return std::sin(2 * std::numbers::pi * p); },
    [](double p) { return p < 0.5 ? 1.0 : -1.0; },
    [](double p) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; },
    [](double p) { return 2 * p - 1; },
};

uint16_t CodeOf(double volts) {
  double code = std::round(DAC_MIDSCALE + volts / DAC_VOLTS_PER_CODE);
  return static_cast<uint16_t>(std::clamp(code, 0.0, static_cast<double>(DAC_MAX)));
}

std::string Hertz(double hz) {
  char text[48];
  std::snprintf(text, sizeof text, "%g Hz", hz);
  return text;
}

// The generator's plan for `hz`; KV_ERR_RANGE outside 1 Hz to 100 MHz.
int Plan(kv_instrument* h, double hz, kv::DdsFrequency* plan) {
  std::optional<kv::DdsFrequency> p;
  if (std::isfinite(hz) && hz >= kv::DDS_MIN_FREQUENCY && hz <= kv::DDS_MAX_FREQUENCY) {
    p = kv::ComputeDdsFrequency(hz);
  }
  if (!p) return Fail(h, KV_ERR_RANGE, "the generator makes 1 Hz to 100 MHz, not " + Hertz(hz));
  *plan = *p;
  return KV_OK;
}

// Where table point i of the plan falls in one signal period, 0..1: the plan's
// table holds `periods` periods in `table_length` points.
double PhaseOf(uint16_t i, const kv::DdsFrequency& plan) {
  return std::fmod(static_cast<double>(i) * plan.periods / plan.table_length, 1.0);
}

// Sets the frequency, downloads `points` and switches the output on.
int Play(kv_instrument* h, double hz, const uint16_t* points, size_t count) {
  Driver& d = *h->driver;
  std::string detail;
  uint16_t length = 0, periods = 0;
  int status = d.DdsFrequency(hz, &length, &periods, &detail);
  if (status == KV_OK) status = d.DdsDownload(points, count, &detail);
  if (status == KV_OK) status = d.DdsOutput(true, &detail);
  return status == KV_OK ? KV_OK : Fail(h, status, detail);
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_dds_shape(kv_instrument* instrument, int shape, double frequency_hz,
                             double amplitude_v, double* played_hz) {
  using namespace kvlayer;
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  if (shape < 0 || shape >= static_cast<int>(std::size(SHAPES))) {
    return Fail(instrument, KV_ERR_ARGUMENT, "shape " + std::to_string(shape) +
                                                 " is not KV_DDS_SINE, _SQUARE, _TRIANGLE or _SAWTOOTH");
  }
  if (!(amplitude_v >= 0 && amplitude_v <= MAX_PEAK_V)) {
    return Fail(instrument, KV_ERR_RANGE, "the amplitude is 0 to 2.5 V peak");
  }
  kv::DdsFrequency plan;
  if (int status = Plan(instrument, frequency_hz, &plan); status != KV_OK) return status;
  std::vector<uint16_t> points(plan.table_length);
  for (uint16_t i = 0; i < plan.table_length; ++i) {
    points[i] = CodeOf(amplitude_v * SHAPES[shape](PhaseOf(i, plan)));
  }
  if (int status = Play(instrument, frequency_hz, points.data(), points.size()); status != KV_OK) {
    return status;
  }
  if (played_hz != nullptr) {
    *played_hz = kv::DdsPlayedFrequency(plan.divider, plan.table_length, plan.periods);
  }
  return KV_OK;
}

KVSCOPE_API int kv_dds_table(kv_instrument* instrument, const uint16_t* codes, size_t count,
                             double frequency_hz, double* played_hz) {
  using namespace kvlayer;
  if (instrument == nullptr || codes == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  if (count < 1 || count > KV_DDS_TABLE_POINTS) {
    return Fail(instrument, KV_ERR_RANGE, "a table holds 1 to " + std::to_string(KV_DDS_TABLE_POINTS) +
                                              " points, not " + std::to_string(count));
  }
  for (size_t i = 0; i < count; ++i) {
    if (codes[i] > DAC_MAX) {
      return Fail(instrument, KV_ERR_RANGE, "point " + std::to_string(i) + " is " +
                                                std::to_string(codes[i]) + ", not a code 0 to 4095");
    }
  }
  kv::DdsFrequency plan;
  if (int status = Plan(instrument, frequency_hz, &plan); status != KV_OK) return status;
  // The caller's table is one period: each point of the plan's table takes
  // the caller's point at its phase, so the frequency asked is played.
  std::vector<uint16_t> points(plan.table_length);
  for (uint16_t i = 0; i < plan.table_length; ++i) {
    auto index = static_cast<size_t>(PhaseOf(i, plan) * static_cast<double>(count));
    points[i] = codes[std::min(index, count - 1)];
  }
  if (int status = Play(instrument, frequency_hz, points.data(), points.size()); status != KV_OK) {
    return status;
  }
  if (played_hz != nullptr) {
    *played_hz = kv::DdsPlayedFrequency(plan.divider, plan.table_length, plan.periods);
  }
  return KV_OK;
}

KVSCOPE_API int kv_dds_output(kv_instrument* instrument, int on) {
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  std::string detail;
  int status = instrument->driver->DdsOutput(on != 0, &detail);
  return status == KV_OK ? KV_OK : kvlayer::Fail(instrument, status, detail);
}

}  // extern "C"
