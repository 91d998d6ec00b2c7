// Reading a screen image by its pixels, for the painter's and the window's
// tests alike.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include "view/screen_painter.h"

namespace kvview {

// Pixels of exactly `colour` inside `where`.
inline int CountColour(const QImage& image, QColor colour, QRect where) {
  where &= image.rect();
  int n = 0;
  for (int y = where.top(); y <= where.bottom(); ++y) {
    for (int x = where.left(); x <= where.right(); ++x) n += image.pixelColor(x, y) == colour;
  }
  return n;
}

// How often a trace of `colour` passes the trace area's centre line going
// up, read column by column off the halves above and below it (leaving
// `margin` rows either side of the line out).
inline int RisingCrossings(const QImage& image, QColor colour, int margin) {
  const QRect area = TraceArea(image.size());
  const int centre = area.top() + area.height() / 2;
  const int half = area.height() / 2 - margin;
  int crossings = 0;
  bool below = false;
  for (int x = area.left(); x <= area.right(); ++x) {
    const bool low = CountColour(image, colour, QRect(x, centre + margin, 1, half)) > 0;
    const bool high = CountColour(image, colour, QRect(x, area.top(), 1, half)) > 0;
    if (below && high && !low) ++crossings;
    if (low != high) below = low;
  }
  return crossings;
}

}  // namespace kvview
