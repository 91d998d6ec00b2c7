// What the screen draws over and around the data: the graticule, its time
// labels, the trigger and ground markers, labelled cursors and the scale
// texts. Each adds the rectangles it drew on to the painter's damage.
#pragma once

#include <QPainter>

#include "view/screen_painter.h"

namespace kvview {

// Dots at each division, solid edges, ticks on the centre lines.
void PaintGraticule(QPainter& p, const QRect& area);

// The time at each division line under the trace area, as many as fit.
void PaintTimeLabels(QPainter& p, const QRect& band, const ScreenMap& map);

// The trigger position (top) and level (right) markers.
void PaintTriggerMarkers(QPainter& p, const QRect& area, const ScreenMap& map,
                         const ScreenContent& s, ScreenPainter::Damage& damage);

// A numbered marker at the left edge on each shown channel's 0 V line.
void PaintGroundMarkers(QPainter& p, const QRect& area, const ScreenMap& map,
                        const ScreenContent& s, ScreenPainter::Damage& damage);

// Two time and two voltage cursor lines, each with its name.
void PaintCursors(QPainter& p, const QRect& area, const ScreenMap& map, const ScreenContent& s,
                  ScreenPainter::Damage& damage);

// Volts per division of each channel, over range, the time base (zoomed:
// of the shown window) or the XY channels.
void PaintLabels(QPainter& p, const QRect& band, const ScreenMap& map, const ScreenContent& s);

}  // namespace kvview
