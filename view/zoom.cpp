/*
 * Window arithmetic on fractions of a record, with no state of its own. Zooming, panning, dragging
 * and centring each work out a wished-for window and pass it to Clamped, which makes it finite,
 * wide enough and inside 0 to 1. ShownSamples turns a window into sample indices, and ParseZoom
 * accepts only text that is already in range.
 */
#include "view/zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kvview {

Zoom Clamped(Zoom z, uint64_t length) {
  const double min_span = length > MIN_ZOOM_SAMPLES ? MIN_ZOOM_SAMPLES / length : 1.0;
  if (!std::isfinite(z.from) || !std::isfinite(z.to)) return {};
  if (z.from >= 0 && z.to <= 1 && z.Span() >= min_span) return z;  // as asked, to the bit
  // The span is settled first, then the window slides to fit: {-0.1, 0.3} becomes {0, 0.4} instead
  // of being cut to {0, 0.3}.
  double span = std::clamp(z.to - z.from, min_span, 1.0);
  const double centre = (z.from + z.to) / 2;
  double from = std::clamp(centre - span / 2, 0.0, 1.0 - span);
  return {from, from + span};
}

Zoom ZoomedAbout(Zoom z, double factor, double anchor, uint64_t length) {
  if (!(factor > 0)) return z;
  const double at = z.from + anchor * z.Span();
  const double span = z.Span() / factor;
  Zoom wanted{at - anchor * span, at + (1 - anchor) * span};
  // Held at a record end, the anchor moves rather than the span growing.
  const double min_span = length > MIN_ZOOM_SAMPLES ? MIN_ZOOM_SAMPLES / length : 1.0;
  // Widening about the anchor keeps it in place; Clamped would widen about the centre.
  if (wanted.Span() < min_span) {
    wanted = {at - anchor * min_span, at + (1 - anchor) * min_span};
  }
  return Clamped(wanted, length);
}

Zoom Panned(Zoom z, double screens, uint64_t length) {
  const double shift = screens * z.Span();
  return Clamped({z.from + shift, z.to + shift}, length);
}

Zoom Between(Zoom z, double a, double b, uint64_t length) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  return Clamped({z.from + lo * z.Span(), z.from + hi * z.Span()}, length);
}

Zoom CentredOn(Zoom z, double centre, uint64_t length) {
  const double half = z.Span() / 2;
  return Clamped({centre - half, centre + half}, length);
}

SampleRange ShownSamples(Zoom z, uint64_t length) {
  const double n = static_cast<double>(length);
  // Rounded outwards so that partly shown samples count: {0.25, 0.75} of 10 samples gives [2, 8).
  const auto first = static_cast<uint64_t>(std::clamp(std::floor(z.from * n), 0.0, n));
  const auto last = static_cast<uint64_t>(std::clamp(std::ceil(z.to * n), 0.0, n));
  return {first, std::max(first, last)};
}

std::optional<Zoom> ParseZoom(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string parts[] = {text.substr(0, colon), text.substr(colon + 1)};
  double values[2];
  for (int i = 0; i < 2; ++i) {
    char* end = nullptr;
    values[i] = std::strtod(parts[i].c_str(), &end);
    // strtod stops at a second colon or trailing text, so `end` must be at the terminator; an
    // empty part would pass that test as 0.
    if (parts[i].empty() || *end != '\0' || !std::isfinite(values[i])) return std::nullopt;
  }
  if (!(values[0] >= 0 && values[0] < values[1] && values[1] <= 1)) return std::nullopt;
  return Zoom{values[0], values[1]};
}

}  // namespace kvview
