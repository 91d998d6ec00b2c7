// What the layer's analysis adds to each frame while it is on: the math
// channel and the spectrum of a channel (or of the math), both over the
// shown window only, the spectrum averaged over records. Runs on the acquisition side, so
// the window only draws.
#pragma once

#include <array>
#include <memory>

#include "view/frame.h"
#include "view/zoom.h"

namespace kvview {

// The spectrum is taken of at most this many shown samples (the first).
constexpr uint64_t SPECTRUM_POINTS = 65536;
constexpr int MAX_SPECTRUM_AVERAGES = 1024;

struct AnalysisKnobs {
  bool math_on = false;
  int math_op = KV_MATH_SUBTRACT;
  int math_a = 0, math_b = 1;
  bool spectrum_on = false;
  int spectrum_source = 0;  // a channel, or MATH_SOURCE
  int window = KV_WINDOW_HANN;
  int unit = KV_LEVEL_DBV;
  int averages = 1;  // spectra in each average
  bool statistics_on = false;
  uint32_t statistics_epoch = 0;  // a new value empties the statistics
  bool operator==(const AnalysisKnobs&) const = default;
};

class FrameAnalysis;

// Everything a frame gets before it is shown: its overview, and over the
// samples `zoom` shows its measurements when `measuring` and what
// `analysis` adds. One record of the shown samples serves all; the
// overview and the measurements are made on threads of their own while the
// math and spectrum are made.
void FinishFrame(Frame& frame, Zoom zoom, bool measuring, FrameAnalysis& analysis);

// The layer's math of `knobs` (sources and operator).
kv_math MathOf(const AnalysisKnobs& knobs);
// The expression it stands for: "CH1-CH2", "CH1*CH2", "-CH3".
std::string MathLabel(const AnalysisKnobs& knobs);
// The math `text` names ("CH1-CH2", "CH1+CH2", "CH1*CH2", "-CH1"; any
// case, spaces allowed) into `knobs`; false (knobs unchanged) otherwise.
bool ParseMath(const std::string& text, AnalysisKnobs* knobs);

class FrameAnalysis {
 public:
  FrameAnalysis();
  ~FrameAnalysis();
  FrameAnalysis(const FrameAnalysis&) = delete;
  FrameAnalysis& operator=(const FrameAnalysis&) = delete;

  // New knobs: an average under way starts again.
  void Set(const AnalysisKnobs& knobs);
  const AnalysisKnobs& knobs() const { return knobs_; }

  // Adds to `frame` its math trace and the spectrum over the samples `zoom`
  // shows, as the knobs ask; `shown` is those samples as a record
  // (ShownRecord's; null: none). A spectrum of `averages` records is shown
  // once complete, until the next one is; before the first, the one growing.
  void Apply(Frame& frame, Zoom zoom, const kv_record* shown);

 private:
  std::shared_ptr<const MathTrace> Math(const kv_record* shown) const;
  std::shared_ptr<const SpectrumTrace> Spectrum(const Frame& frame, const kv_record* shown,
                                                SampleRange range, const MathTrace* math);
  void Restart();
  std::shared_ptr<const Statistics> AddStatistics(const Frame& frame, const kv_record* shown);

  AnalysisKnobs knobs_;
  struct Building;
  std::unique_ptr<Building> building_;
  std::shared_ptr<const SpectrumTrace> complete_;  // the last full average
  struct StatsFree {
    void operator()(kv_stats* s) const { kv_stats_free(s); }
  };
  std::array<std::unique_ptr<kv_stats, StatsFree>, KV_CHANNELS> stats_;
};

}  // namespace kvview
