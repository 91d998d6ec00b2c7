// The window's settings kept between runs in QSettings (knobs, cursors, the
// view, the signal generator), and setups: the same saved to a file of the
// user's and recalled from it.
#pragma once

#include <QSettings>

#include "view/generator_panel.h"
#include "view/knobs.h"
#include "view/readouts.h"
#include "view/frame_analysis.h"
#include "view/screen_painter.h"
#include "view/spectrum_view.h"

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
  bool operator==(const CursorState&) const = default;
};
CursorState LoadCursors(QSettings& settings);
void StoreCursors(QSettings& settings, const CursorState& state);

// How the screen shows the record: the zoomed window, XY mode, math and
// the spectrum with its cursors.
struct ViewState {
  Zoom zoom;
  XyView xy;
  AnalysisKnobs analysis;
  FrequencyCursors spectrum_cursors;
  bool operator==(const ViewState&) const = default;
};
ViewState LoadView(QSettings& settings);
void StoreView(QSettings& settings, const ViewState& view);

GeneratorRequest LoadGenerator(QSettings& settings);
void StoreGenerator(QSettings& settings, const GeneratorRequest& request);

// Everything a setup file holds.
struct ScopeSetup {
  Knobs knobs;
  CursorState cursors;
  ViewState view;
  bool operator==(const ScopeSetup&) const = default;
};

// Writes `setup` to `path` (an INI file, replaced whole); false with the
// reason in `why` when it cannot be written.
bool SaveSetupFile(const QString& path, const ScopeSetup& setup, QString* why);
// Reads the setup at `path` over `defaults` (missing or damaged values keep
// the default); false with the reason in `why` when the file cannot be read
// or is no kvview setup.
bool LoadSetupFile(const QString& path, const ScopeSetup& defaults, ScopeSetup* out, QString* why);

}  // namespace kvview
