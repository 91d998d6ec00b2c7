// The part of a record the screen shows: a window of fractions of the
// record (0 its first sample, 1 its end), kept across captures, zoomed and
// panned by the wheel, the keys, a dragged rectangle and the overview strip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvview {

// Never closer than this many samples across the screen.
constexpr double MIN_ZOOM_SAMPLES = 16;
// One wheel notch or key press zooms by this factor.
constexpr double ZOOM_STEP = 1.25;

struct Zoom {
  double from = 0;
  double to = 1;

  double Span() const { return to - from; }
  bool Whole() const { return from <= 0 && to >= 1; }
  bool operator==(const Zoom&) const = default;
};

// `zoom` held inside the record and no narrower than MIN_ZOOM_SAMPLES of a
// record of `length` samples (the whole record when it is shorter).
Zoom Clamped(Zoom zoom, uint64_t length);

// Zoomed in by `factor` (> 1 in, < 1 out) about `anchor`, a fraction of the
// screen's width (0 left edge, 1 right edge) that keeps its record position.
Zoom ZoomedAbout(Zoom zoom, double factor, double anchor, uint64_t length);

// Moved by `screens` widths of the window (negative: earlier), the span kept.
Zoom Panned(Zoom zoom, double screens, uint64_t length);

// The window between two screen fractions `a` and `b` (either order): a
// dragged rectangle.
Zoom Between(Zoom zoom, double a, double b, uint64_t length);

// The window of the same span centred on record fraction `centre` (a click
// on the overview strip).
Zoom CentredOn(Zoom zoom, double centre, uint64_t length);

// The samples [first, last) of a record of `length` the window shows.
struct SampleRange {
  uint64_t first = 0, last = 0;
};
SampleRange ShownSamples(Zoom zoom, uint64_t length);

// "FROM:TO" with 0 <= FROM < TO <= 1 ("0.45:0.55"); nothing when the text
// is not that.
std::optional<Zoom> ParseZoom(const std::string& text);

}  // namespace kvview
