#include "view/frame_analysis.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <iterator>
#include <tuple>

#include "view/measure_shown.h"

namespace kvview {
namespace {

const std::pair<int, std::string> MATH_SYMBOLS[] = {
    {KV_MATH_ADD, "+"}, {KV_MATH_SUBTRACT, "-"}, {KV_MATH_MULTIPLY, "*"}, {KV_MATH_NEGATE, "-"}};

struct RecordFree {
  void operator()(kv_record* r) const { kv_record_free(r); }
};
using RecordPtr = std::unique_ptr<kv_record, RecordFree>;

// The levels, peak and axis of `spectrum` in `unit`.
std::shared_ptr<SpectrumTrace> TraceOf(const kv_spectrum* spectrum, int source, int unit) {
  kv_spectrum_info info{};
  info.size = sizeof info;
  if (kv_spectrum_info_get(spectrum, &info) != KV_OK) return nullptr;
  auto trace = std::make_shared<SpectrumTrace>();
  std::vector<double> levels(info.bins);
  if (kv_spectrum_levels(spectrum, unit, 0, info.bins, levels.data()) != KV_OK) return nullptr;
  trace->levels.assign(levels.begin(), levels.end());
  trace->source = source;
  trace->window = info.window;
  trace->unit = unit;
  trace->bin_hz = info.bin_hz;
  trace->samples = info.samples;
  trace->averages = info.averages;
  size_t count = 0;
  trace->has_peak = kv_spectrum_peaks(spectrum, unit, &trace->peak, 1, &count) == KV_OK && count == 1;
  return trace;
}

}  // namespace

// An average being built: its spectrum and what it was taken of.
struct FrameAnalysis::Building {
  kv_spectrum* spectrum = nullptr;
  ~Building() { kv_spectrum_free(spectrum); }
};

std::string MathLabel(const AnalysisKnobs& k) {
  const std::string a = "CH" + std::to_string(k.math_a + 1), b = "CH" + std::to_string(k.math_b + 1);
  for (auto [op, symbol] : MATH_SYMBOLS) {
    if (op == k.math_op) return k.math_op == KV_MATH_NEGATE ? symbol + a : a + symbol + b;
  }
  return a;
}

bool ParseMath(const std::string& text, AnalysisKnobs* knobs) {
  std::string t;
  for (char c : text) {
    if (c != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  auto channel = [&](size_t at, int* out) {
    if (t.compare(at, 2, "CH") != 0 || at + 2 >= t.size() || t[at + 2] < '1' || t[at + 2] > '4') return false;
    *out = t[at + 2] - '1';
    return true;
  };
  AnalysisKnobs k = *knobs;
  if (t.size() == 4 && t[0] == '-' && channel(1, &k.math_a)) {
    k.math_op = KV_MATH_NEGATE;
  } else if (t.size() == 7 && channel(0, &k.math_a) && channel(4, &k.math_b)) {
    const auto* op = std::find_if(std::begin(MATH_SYMBOLS), std::end(MATH_SYMBOLS),
                                  [&](const auto& entry) { return entry.second == std::string(1, t[3]); });
    if (op == std::end(MATH_SYMBOLS) || op->first == KV_MATH_NEGATE) return false;
    k.math_op = op->first;
  } else {
    return false;
  }
  k.math_on = true;
  *knobs = k;
  return true;
}

void FinishFrame(Frame& frame, Zoom zoom, bool measuring, FrameAnalysis& analysis) {
  zoom = Clamped(zoom, frame.info.length);
  const AnalysisKnobs& k = analysis.knobs();
  const bool analysing = !frame.strip && (k.math_on || k.spectrum_on || k.statistics_on);
  std::future<std::shared_ptr<const Overview>> overview;
  if (!frame.strip) overview = std::async(std::launch::async, [&frame] { return OverviewOf(frame); });
  std::shared_ptr<const kv_record> shown;
  if (measuring || analysing) shown = ShownRecord(frame, zoom);
  std::future<Measured> measured;
  if (measuring) {
    measured = std::async(std::launch::async, [&frame, &shown] { return MeasureRecord(frame, shown.get()); });
  }
  if (analysing) analysis.Apply(frame, zoom, shown.get());
  if (measuring) frame.measured = measured.get();
  if (overview.valid()) frame.overview = overview.get();
}

kv_math MathOf(const AnalysisKnobs& k) {
  kv_math math;
  kv_math_init(&math);
  math.op = k.math_op;
  math.a = k.math_a;
  math.b = k.math_b;
  return math;
}

FrameAnalysis::FrameAnalysis() = default;
FrameAnalysis::~FrameAnalysis() = default;

void FrameAnalysis::Set(const AnalysisKnobs& knobs) {
  if (knobs == knobs_) return;
  // The spectrum's average starts again when what it is of changes.
  auto spectrum = [](const AnalysisKnobs& k) {
    return std::tuple{k.spectrum_on, k.spectrum_source, k.window, k.unit, k.averages,
                      k.spectrum_source == MATH_SOURCE ? std::tuple{k.math_op, k.math_a, k.math_b}
                                                       : std::tuple{0, 0, 0}};
  };
  if (spectrum(knobs) != spectrum(knobs_)) Restart();
  if (knobs.statistics_epoch != knobs_.statistics_epoch || !knobs.statistics_on) {
    for (auto& s : stats_) s.reset();
  }
  knobs_ = knobs;
}

std::shared_ptr<const Statistics> FrameAnalysis::AddStatistics(const Frame& frame, const kv_record* shown) {
  auto out = std::make_shared<Statistics>();
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (frame.codes[c].empty()) continue;
    if (!stats_[c]) {
      kv_stats* made = nullptr;
      if (kv_stats_create(c, &made) != KV_OK) continue;
      stats_[c].reset(made);
    }
    out->values[c].size = sizeof(kv_measurement_stats);
    out->ok[c] = kv_stats_add(stats_[c].get(), shown) == KV_OK &&
                 kv_stats_get(stats_[c].get(), &out->values[c]) == KV_OK;
  }
  return out;
}

void FrameAnalysis::Restart() {
  building_.reset();
  complete_.reset();
}

void FrameAnalysis::Apply(Frame& frame, Zoom zoom, const kv_record* shown) {
  if (frame.strip || !shown) return;
  const bool math_needed = knobs_.math_on || (knobs_.spectrum_on && knobs_.spectrum_source == MATH_SOURCE);
  std::shared_ptr<const MathTrace> math = math_needed ? Math(shown) : nullptr;
  if (knobs_.math_on) frame.math = math;
  const SampleRange range = ShownSamples(Clamped(zoom, frame.info.length), frame.info.length);
  if (knobs_.spectrum_on) frame.spectrum = Spectrum(frame, shown, range, math.get());
  if (knobs_.statistics_on) frame.statistics = AddStatistics(frame, shown);
}

std::shared_ptr<const MathTrace> FrameAnalysis::Math(const kv_record* shown) const {
  const kv_math math = MathOf(knobs_);
  kv_record* made = nullptr;
  if (kv_record_math(shown, &math, &made) != KV_OK) return nullptr;
  auto trace = std::make_shared<MathTrace>();
  trace->label = MathLabel(knobs_);
  trace->record = std::shared_ptr<const kv_record>(made, [](const kv_record* r) {
    kv_record_free(const_cast<kv_record*>(r));
  });
  trace->info.size = sizeof trace->info;
  if (kv_record_info_get(made, &trace->info) != KV_OK) return nullptr;
  trace->codes.resize(trace->info.length);
  if (kv_record_codes(made, 0, 0, trace->info.length, trace->codes.data()) != KV_OK) return nullptr;
  return trace;
}

std::shared_ptr<const SpectrumTrace> FrameAnalysis::Spectrum(const Frame& frame, const kv_record* shown,
                                                             SampleRange range, const MathTrace* math) {
  const bool of_math = knobs_.spectrum_source == MATH_SOURCE;
  if (of_math && !math) return nullptr;
  const kv_record_info& info = of_math ? math->info : frame.info;
  const int channel = of_math ? 0 : knobs_.spectrum_source;
  if (!(info.channel_mask >> channel & 1)) return nullptr;
  // The shown samples (all the math holds), as they are when at most
  // SPECTRUM_POINTS, else the first SPECTRUM_POINTS of them.
  if (of_math) range = {0, info.length};
  const kv_record* source = of_math ? math->record.get() : shown;
  RecordPtr first_points;
  if (range.last - range.first > SPECTRUM_POINTS) {
    range.last = range.first + SPECTRUM_POINTS;
    const uint16_t* codes[KV_CHANNELS] = {};
    kv_record_info only = info;
    only.channel_mask = 1u << channel;
    codes[channel] = of_math ? math->codes.data() : frame.codes[channel].data();
    first_points.reset(PartRecord(only, codes, range));
    source = first_points.get();
  }
  if (!source) return nullptr;
  const kv_record* part = source;

  const int wanted = std::clamp(knobs_.averages, 1, MAX_SPECTRUM_AVERAGES);
  // Another length or rate than the average's (a new zoom or time base)
  // starts it again.
  if (building_ && kv_spectrum_accumulate(building_->spectrum, part, channel) != KV_OK) Restart();
  if (!building_) {
    building_ = std::make_unique<Building>();
    if (kv_spectrum_compute(part, channel, knobs_.window, &building_->spectrum) != KV_OK) {
      building_.reset();
      return nullptr;
    }
  }
  std::shared_ptr<SpectrumTrace> now = TraceOf(building_->spectrum, knobs_.spectrum_source, knobs_.unit);
  if (now && static_cast<int>(now->averages) >= wanted) {
    complete_ = now;
    building_.reset();
  }
  return complete_ ? complete_ : now;
}

}  // namespace kvview
