// The window's settings kept between runs in QSettings: knobs, cursors, the
// signal generator and which panel was open.
#pragma once

#include <QSettings>

#include "view/generator_panel.h"
#include "view/knobs.h"
#include "view/readouts.h"

namespace kvview {

// What was stored, over the defaults of `defaults` where a key is missing
// or holds no number. Values are not checked against the instrument here:
// the instrument picks its nearest steps when they are applied.
Knobs LoadKnobs(QSettings& settings, const Knobs& defaults = {});
void StoreKnobs(QSettings& settings, const Knobs& knobs);

struct CursorState {
  bool on = false;
  int channel = 0;
  Cursors cursors;
};
CursorState LoadCursors(QSettings& settings);
void StoreCursors(QSettings& settings, const CursorState& state);

GeneratorRequest LoadGenerator(QSettings& settings);
void StoreGenerator(QSettings& settings, const GeneratorRequest& request);

}  // namespace kvview
