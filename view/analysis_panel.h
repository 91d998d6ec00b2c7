// The analysis tab: the math channel (A + B, A - B, A x B, -A of any
// channels), the spectrum (source, window, unit, averaging) and its
// frequency cursors and peak readouts. Every number shown comes from the
// layer's spectrum.
#pragma once

#include <QWidget>

#include "view/frame_analysis.h"
#include "view/spectrum_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace kvview {

class AnalysisPanel : public QWidget {
  Q_OBJECT

 public:
  explicit AnalysisPanel(QWidget* parent = nullptr);

  // Shows `knobs` without announcing them as an edit.
  void SetKnobs(const AnalysisKnobs& knobs);
  const AnalysisKnobs& knobs() const { return knobs_; }
  // The readouts of `trace` (null: none yet) at `cursors`.
  void ShowSpectrum(const SpectrumTrace* trace, const FrequencyCursors& cursors);

 signals:
  void AnalysisEdited(const AnalysisKnobs& knobs);
  void FrequencyCursorsToggled(bool on);

 private:
  QWidget* MakeMath();
  QWidget* MakeSpectrum();
  // A choice box whose item data becomes `field` of the knobs.
  void BindChoice(QComboBox* combo, int AnalysisKnobs::*field);
  void Show();
  void Edited();

  AnalysisKnobs knobs_;
  QCheckBox* math_on_;
  QComboBox* math_op_;
  QComboBox* math_a_;
  QComboBox* math_b_;
  QCheckBox* spectrum_on_;
  QComboBox* source_;
  QComboBox* window_;
  QComboBox* unit_;
  QSpinBox* averages_;
  QCheckBox* cursors_on_;
  QLabel* peak_;
  QLabel* cursor_text_;
};

}  // namespace kvview
