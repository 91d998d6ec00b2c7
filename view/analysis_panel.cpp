/*
 * Builds the controls for the math channel and the spectrum and keeps them in step with one set of
 * knobs, knobs_. A user's change writes one field of knobs_, then Edited redraws the controls from
 * it and emits AnalysisEdited with the whole set. SetKnobs redraws the same way but stays silent.
 * ShowSpectrum stands apart: it writes the peak and cursor readouts and sets the cursor switch,
 * which is not one of the knobs. Show touches widgets made in MakeMath and MakeSpectrum, so both
 * must have run before it.
 */
#include "view/analysis_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "view/readouts.h"

namespace kvview {
namespace {

const std::pair<int, const char*> MATH_OPS[] = {{KV_MATH_ADD, "A + B"},
                                                {KV_MATH_SUBTRACT, "A − B"},
                                                {KV_MATH_MULTIPLY, "A × B"},
                                                {KV_MATH_NEGATE, "−A"}};
const std::pair<int, const char*> UNITS[] = {{KV_LEVEL_DBV, "dBV"}, {KV_LEVEL_VRMS, "Vrms"},
                                             {KV_LEVEL_DBM_50, "dBm (50 Ω)"}};
// Window numbers 0 to 4 go to kv_window_name for their label and are stored unchanged as
// knobs_.window.
constexpr int WINDOWS = 5;

// Labels count from one but item data from zero, so CH1 carries 0; the data is what reaches the
// knobs.
QComboBox* ChannelBox(const char* name, bool with_math) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  for (int c = 0; c < KV_CHANNELS; ++c) box->addItem(QString("CH%1").arg(c + 1), c);
  if (with_math) box->addItem("Math", MATH_SOURCE);
  return box;
}

// findData returns -1 for a value the box does not hold; the first item is then selected, while
// the knob keeps its value.
void Select(QComboBox* box, int value) { box->setCurrentIndex(std::max(0, box->findData(value))); }

// The level of the bin nearest `hz`, as the layer gave it.
QString LevelAt(const SpectrumTrace& t, double hz) {
  // The negated comparison turns away a NaN bin width as well as zero and negative ones, before
  // the division below.
  if (!(t.bin_hz > 0) || t.levels.empty()) return "---";
  // With bins 100 Hz apart, 1260 Hz gives 12.6 and rounds to bin 13. A frequency past the end
  // reads the last bin, a negative one bin 0.
  const auto bin = static_cast<size_t>(std::clamp(std::lround(hz / t.bin_hz), 0L,
                                                  static_cast<long>(t.levels.size()) - 1));
  return QString::fromStdString(FormatLevel(t.levels[bin], t.unit));
}

}  // namespace

AnalysisPanel::AnalysisPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeMath());
  layout->addWidget(MakeSpectrum());
  layout->addStretch(1);
  Show();
}

QWidget* AnalysisPanel::MakeMath() {
  auto* box = new QGroupBox(tr("Math"));
  auto* form = new QFormLayout(box);
  math_on_ = new QCheckBox(tr("On"));
  math_on_->setObjectName("math_on");
  math_op_ = new QComboBox;
  math_op_->setObjectName("math_op");
  for (auto [op, name] : MATH_OPS) math_op_->addItem(name, op);
  math_a_ = ChannelBox("math_a", false);
  math_b_ = ChannelBox("math_b", false);
  form->addRow(math_on_);
  form->addRow(tr("Operation"), math_op_);
  form->addRow(tr("A"), math_a_);
  form->addRow(tr("B"), math_b_);
  connect(math_on_, &QCheckBox::toggled, this, [this](bool on) { knobs_.math_on = on; Edited(); });
  BindChoice(math_op_, &AnalysisKnobs::math_op);
  BindChoice(math_a_, &AnalysisKnobs::math_a);
  BindChoice(math_b_, &AnalysisKnobs::math_b);
  return box;
}

QWidget* AnalysisPanel::MakeSpectrum() {
  auto* box = new QGroupBox(tr("Spectrum"));
  auto* form = new QFormLayout(box);
  spectrum_on_ = new QCheckBox(tr("On"));
  spectrum_on_->setObjectName("spectrum_on");
  source_ = ChannelBox("spectrum_source", true);
  window_ = new QComboBox;
  window_->setObjectName("spectrum_window");
  for (int w = 0; w < WINDOWS; ++w) window_->addItem(QString::fromUtf8(kv_window_name(w)), w);
  unit_ = new QComboBox;
  unit_->setObjectName("spectrum_unit");
  for (auto [unit, name] : UNITS) unit_->addItem(name, unit);
  averages_ = new QSpinBox;
  averages_->setObjectName("spectrum_averages");
  averages_->setRange(1, MAX_SPECTRUM_AVERAGES);
  cursors_on_ = new QCheckBox(tr("Frequency cursors"));
  cursors_on_->setObjectName("frequency_cursors_on");
  peak_ = new QLabel;
  peak_->setObjectName("spectrum_peak");
  cursor_text_ = new QLabel;
  cursor_text_->setObjectName("frequency_cursor_readout");
  cursor_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(spectrum_on_);
  form->addRow(tr("Source"), source_);
  form->addRow(tr("Window"), window_);
  form->addRow(tr("Levels"), unit_);
  form->addRow(tr("Averaging"), averages_);
  form->addRow(tr("Peak"), peak_);
  form->addRow(cursors_on_);
  form->addRow(cursor_text_);
  connect(spectrum_on_, &QCheckBox::toggled, this, [this](bool on) { knobs_.spectrum_on = on; Edited(); });
  BindChoice(source_, &AnalysisKnobs::spectrum_source);
  BindChoice(window_, &AnalysisKnobs::window);
  BindChoice(unit_, &AnalysisKnobs::unit);
  connect(averages_, &QSpinBox::valueChanged, this, [this](int n) { knobs_.averages = n; Edited(); });
  // A click is only passed on; ShowSpectrum sets the box from the cursors it is given.
  connect(cursors_on_, &QCheckBox::toggled, this, &AnalysisPanel::FrequencyCursorsToggled);
  return box;
}

// activated fires only when the user picks an item, so filling or selecting from code does not
// land here. Picking the current item again still counts as an edit.
void AnalysisPanel::BindChoice(QComboBox* combo, int AnalysisKnobs::*field) {
  connect(combo, &QComboBox::activated, this, [this, combo, field] {
    knobs_.*field = combo->currentData().toInt();
    Edited();
  });
}

void AnalysisPanel::SetKnobs(const AnalysisKnobs& knobs) {
  knobs_ = knobs;
  Show();
}

void AnalysisPanel::Show() {
  // These three also signal when code changes them, so unblocked they would make SetKnobs announce
  // an edit, with the later controls not yet set. The combo boxes are bound to activated and need
  // no block.
  const QSignalBlocker blocks[] = {QSignalBlocker(math_on_), QSignalBlocker(spectrum_on_),
                                   QSignalBlocker(averages_)};
  math_on_->setChecked(knobs_.math_on);
  Select(math_op_, knobs_.math_op);
  Select(math_a_, knobs_.math_a);
  Select(math_b_, knobs_.math_b);
  // Negation works on A alone, so B is greyed out but keeps its choice for the next operation.
  math_b_->setEnabled(knobs_.math_op != KV_MATH_NEGATE);
  spectrum_on_->setChecked(knobs_.spectrum_on);
  Select(source_, knobs_.spectrum_source);
  Select(window_, knobs_.window);
  Select(unit_, knobs_.unit);
  averages_->setValue(knobs_.averages);
}

void AnalysisPanel::Edited() {
  Show();
  emit AnalysisEdited(knobs_);
}

void AnalysisPanel::ShowSpectrum(const SpectrumTrace* t, const FrequencyCursors& c) {
  {
    // Keeps the state set here from being reported back as a user's click; the block ends with
    // this scope.
    const QSignalBlocker block(cursors_on_);
    cursors_on_->setChecked(c.on);
  }
  if (!t) {
    peak_->setText(knobs_.spectrum_on ? tr("waiting for a record") : QString());
    cursor_text_->clear();
    return;
  }
  peak_->setText(t->has_peak ? tr("%1 at %2").arg(QString::fromStdString(FormatLevel(t->peak.level, t->unit)),
                                                   QString::fromStdString(FormatSi(t->peak.frequency_hz, "Hz")))
                             : tr("none"));
  if (!c.on) {
    cursor_text_->clear();
    return;
  }
  auto hz = [](double f) { return QString::fromStdString(FormatSi(f, "Hz")); };
  // Levels are those of the nearest bins, not interpolated. Δf is signed: f1 at 1000 Hz and f2 at
  // 400 Hz give -600 Hz.
  cursor_text_->setText(tr("f1 %1  %2\nf2 %3  %4\nΔf %5")
                            .arg(hz(c.f1), LevelAt(*t, c.f1), hz(c.f2), LevelAt(*t, c.f2), hz(c.f2 - c.f1)));
}

}  // namespace kvview
