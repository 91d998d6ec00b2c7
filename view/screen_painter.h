// Draws the oscilloscope screen into an image: graticule, the four traces
// from min/max per pixel column, the trigger markers, the cursors and the
// scale of each channel and of the time base.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <array>

#include "view/frame.h"
#include "view/knobs.h"
#include "view/readouts.h"

namespace kvview {

// Height of the band under the trace area that holds the scale texts.
constexpr int LABEL_BAND = 26;

// The colour of channel `channel` (0..3), as kvscope's plots draw it.
QColor ChannelColour(int channel);
QColor TriggerColour();
QColor BackgroundColour();

struct ScreenContent {
  const Frame* frame = nullptr;  // null: graticule and markers only
  Knobs knobs;                   // scales written on screen, trigger markers
  bool cursors_on = false;
  Cursors cursors;               // voltage cursors in volts of cursor_channel
  int cursor_channel = 0;
};

// The trace area of an image of `size`: everything above the label band.
QRect TraceArea(QSize size);

// Paints screens, keeping the graticule of the last size drawn.
class ScreenPainter {
 public:
  // Replaces `image` by the screen of `content` at the same size (RGB32).
  void Paint(QImage& image, const ScreenContent& content);

 private:
  QImage background_;
};

}  // namespace kvview
