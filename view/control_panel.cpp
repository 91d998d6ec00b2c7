#include "view/control_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "view/readouts.h"
#include "view/screen_painter.h"

namespace kvview {
namespace {

constexpr uint32_t RECORD_LENGTHS[] = {1000, 2500, 5000, 10240, 25000, 50000, 102400, 262144,
                                       1048576};
constexpr double OFFSET_STEPS_PER_DIV = 5;
constexpr double PROBES[] = {1, 10, 100, 1000};
constexpr double FASTEST_S_PER_DIV = 10e-9, SLOWEST_S_PER_DIV = 10;

// 1, 2 and 5 times each power of ten from the fastest to the slowest time
// per division; the layer picks the sample rate and length for each.
std::vector<double> TimeSteps() {
  std::vector<double> steps;
  for (double decade = FASTEST_S_PER_DIV; decade <= SLOWEST_S_PER_DIV * 1.001; decade *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (m * decade <= SLOWEST_S_PER_DIV * 1.001) steps.push_back(m * decade);
    }
  }
  return steps;
}

// Fills `box` with `values` (as `label` writes them), the current value
// added when it is none of them, and selects it.
template <typename Label>
void FillWith(QComboBox* box, const std::vector<double>& values, double current, Label label) {
  box->clear();
  int selected = -1;
  for (double v : values) {
    if (std::fabs(v / current - 1) < 1e-9) selected = box->count();
    box->addItem(label(v), v);
  }
  if (selected < 0) {
    selected = box->count();
    box->addItem(label(current), current);
  }
  box->setCurrentIndex(selected);
}

QString Name(const char* base, int channel) { return QString("ch%1_%2").arg(channel + 1).arg(base); }

template <typename W>
W* Named(W* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

ControlPanel::ControlPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* channels = new QHBoxLayout;
  for (int c = 0; c < KV_CHANNELS; ++c) channels->addWidget(MakeChannel(c));
  layout->addLayout(channels);
  auto* lower = new QHBoxLayout;
  lower->addWidget(MakeHorizontal());
  lower->addWidget(MakeTrigger());
  lower->addWidget(MakeAcquire());
  layout->addLayout(lower);
  Show();
}

QWidget* ControlPanel::MakeChannel(int c) {
  auto* box = new QGroupBox(QString("CH%1").arg(c + 1));
  box->setStyleSheet(QString("QGroupBox { color: %1; font-weight: bold; }").arg(ChannelColour(c).name()));
  auto* form = new QFormLayout(box);
  ChannelWidgets& w = channels_[c];
  w.on = Named(new QCheckBox(tr("On")), Name("on", c));
  w.volts_per_div = Named(new QComboBox, Name("vdiv", c));
  w.offset = Named(new QDoubleSpinBox, Name("offset", c));
  w.offset->setSuffix(" V");
  w.offset->setDecimals(3);
  w.probe = Named(new QComboBox, Name("probe", c));
  form->addRow(w.on);
  form->addRow(tr("V/div"), w.volts_per_div);
  form->addRow(tr("Offset"), w.offset);
  form->addRow(tr("Probe"), w.probe);
  Bind(w.on, &QCheckBox::toggled, [c](Knobs& k, bool on) { k.channel[c].on = on; });
  Bind(w.volts_per_div, &QComboBox::activated, [this, c](Knobs& k, int index) {
    ChannelKnobs& ch = k.channel[c];
    ch.volts_per_div = channels_[c].volts_per_div->itemData(index).toDouble();
    ch.offset_v = ClampOffset(ch.offset_v, ch.volts_per_div);
  });
  Bind(w.offset, &QDoubleSpinBox::valueChanged, [c](Knobs& k, double v) { k.channel[c].offset_v = v; });
  // A new probe keeps what the screen shows: the volts at the tip scale with it.
  Bind(w.probe, &QComboBox::activated, [this, c](Knobs& k, int index) {
    ChannelKnobs& ch = k.channel[c];
    const double probe = channels_[c].probe->itemData(index).toDouble();
    const double ratio = probe / ch.probe;
    ch.volts_per_div *= ratio;
    ch.offset_v *= ratio;
    if (k.trigger_source == c) k.trigger_level_v *= ratio;
    ch.probe = probe;
  });
  return box;
}

QWidget* ControlPanel::MakeHorizontal() {
  auto* box = new QGroupBox(tr("Horizontal"));
  auto* form = new QFormLayout(box);
  rate_ = Named(new QComboBox, "rate");
  length_ = Named(new QComboBox, "length");
  time_per_div_ = Named(new QComboBox, "time_per_div");
  form->addRow(tr("Time/div"), time_per_div_);
  form->addRow(tr("Sample rate"), rate_);
  form->addRow(tr("Record"), length_);
  // The time per division as asked: the layer chooses rate and length.
  Bind(time_per_div_, &QComboBox::activated, [this](Knobs& k, int index) {
    k.seconds_per_div = time_per_div_->itemData(index).toDouble();
    k.sample_rate_hz = 0;
  });
  Bind(rate_, &QComboBox::activated,
       [this](Knobs& k, int index) { k.sample_rate_hz = rate_->itemData(index).toDouble(); });
  Bind(length_, &QComboBox::activated,
       [this](Knobs& k, int index) { k.record_length = length_->itemData(index).toUInt(); });
  return box;
}

QWidget* ControlPanel::MakeTrigger() {
  auto* box = new QGroupBox(tr("Trigger"));
  auto* form = new QFormLayout(box);
  source_ = Named(new QComboBox, "trigger_source");
  for (int c = 0; c < KV_CHANNELS; ++c) source_->addItem(QString("CH%1").arg(c + 1));
  edge_ = Named(new QComboBox, "edge");
  edge_->addItems({tr("Rising"), tr("Falling")});
  level_ = Named(new QDoubleSpinBox, "level");
  level_->setSuffix(" V");
  level_->setDecimals(3);
  level_->setRange(-1000, 1000);
  position_ = Named(new QDoubleSpinBox, "position");
  position_->setSuffix(" %");
  position_->setDecimals(1);
  position_->setRange(0, 100);
  sweep_ = Named(new QComboBox, "sweep");
  sweep_->addItems({tr("Auto"), tr("Normal")});
  form->addRow(tr("Source"), source_);
  form->addRow(tr("Edge"), edge_);
  form->addRow(tr("Level"), level_);
  form->addRow(tr("Position"), position_);
  form->addRow(tr("Mode"), sweep_);
  Bind(source_, &QComboBox::activated, [](Knobs& k, int c) { k.trigger_source = c; });
  Bind(edge_, &QComboBox::activated, [](Knobs& k, int edge) { k.trigger_edge = edge; });
  Bind(level_, &QDoubleSpinBox::valueChanged, [](Knobs& k, double v) { k.trigger_level_v = v; });
  Bind(position_, &QDoubleSpinBox::valueChanged, [](Knobs& k, double p) { k.trigger_position = p; });
  Bind(sweep_, &QComboBox::activated, [](Knobs& k, int sweep) { k.sweep = sweep; });
  return box;
}

QWidget* ControlPanel::MakeAcquire() {
  auto* box = new QGroupBox(tr("Acquire"));
  auto* grid = new QVBoxLayout(box);
  const std::pair<const char*, void (ControlPanel::*)()> buttons[] = {
      {"run", &ControlPanel::RunClicked},
      {"stop", &ControlPanel::StopClicked},
      {"single", &ControlPanel::SingleClicked},
      {"force", &ControlPanel::ForceClicked}};
  const QString texts[] = {tr("Run"), tr("Stop"), tr("Single"), tr("Force")};
  for (size_t i = 0; i < std::size(buttons); ++i) {
    auto* button = Named(new QPushButton(texts[i]), buttons[i].first);
    connect(button, &QPushButton::clicked, this, buttons[i].second);
    grid->addWidget(button);
  }
  roll_ = Named(new QCheckBox(tr("Roll")), "roll");
  peak_detect_ = Named(new QCheckBox(tr("Peak detect")), "peak_detect");
  averages_ = Named(new QSpinBox, "averages");
  averages_->setRange(1, static_cast<int>(MAX_AVERAGES));
  averages_->setPrefix(tr("Average "));
  auto* autoset = Named(new QPushButton(tr("Autoset")), "autoset");
  connect(autoset, &QPushButton::clicked, this, &ControlPanel::AutosetClicked);
  grid->addWidget(roll_);
  grid->addWidget(peak_detect_);
  grid->addWidget(averages_);
  grid->addWidget(autoset);
  Bind(roll_, &QCheckBox::toggled, [](Knobs& k, bool on) { k.roll = on; });
  Bind(peak_detect_, &QCheckBox::toggled, [](Knobs& k, bool on) { k.peak_detect = on; });
  Bind(averages_, &QSpinBox::valueChanged, [](Knobs& k, int n) { k.averages = static_cast<uint32_t>(n); });
  return box;
}

void ControlPanel::SetSteps(const std::vector<double>& volts_per_div,
                            const std::vector<double>& sample_rates) {
  volts_steps_ = volts_per_div;
  rate_steps_ = sample_rates;
  // The fastest rate (the shortest time per division) first.
  std::reverse(rate_steps_.begin(), rate_steps_.end());
  Show();
}

void ControlPanel::SetKnobs(const Knobs& knobs) {
  knobs_ = knobs;
  Show();
}

void ControlPanel::Refill(QComboBox* box, const std::vector<double>& values, double current,
                          const char* unit) {
  box->clear();
  std::vector<double> shown = values;
  if (shown.empty()) shown.push_back(current);
  for (double v : shown) box->addItem(QString::fromStdString(FormatSi(v, unit)), v);
  if (!values.empty()) box->setCurrentIndex(static_cast<int>(NearestStep(values, current)));
}

void ControlPanel::Show() {
  std::vector<QSignalBlocker> blockers;
  for (QObject* o : findChildren<QWidget*>()) blockers.emplace_back(o);
  for (int c = 0; c < KV_CHANNELS; ++c) {
    const ChannelKnobs& k = knobs_.channel[c];
    ChannelWidgets& w = channels_[c];
    w.on->setChecked(k.on);
    // The instrument's steps as seen at the probe tip.
    std::vector<double> at_tip = volts_steps_;
    for (double& v : at_tip) v *= k.probe;
    Refill(w.volts_per_div, at_tip, k.volts_per_div, "V");
    const double limit = SCREEN_HALF_DIVISIONS * k.volts_per_div;
    w.offset->setRange(-limit, limit);
    w.offset->setSingleStep(k.volts_per_div / OFFSET_STEPS_PER_DIV);
    w.offset->setValue(k.offset_v);
    FillWith(w.probe, {std::begin(PROBES), std::end(PROBES)}, k.probe,
             [](double p) { return QString("×%1").arg(p); });
  }
  Refill(rate_, rate_steps_, knobs_.sample_rate_hz > 0 ? knobs_.sample_rate_hz : 1, "S/s");
  length_->clear();
  for (uint32_t n : RECORD_LENGTHS) length_->addItem(QString::number(n), n);
  int index = length_->findData(knobs_.record_length);
  if (index < 0) {
    length_->addItem(QString::number(knobs_.record_length), knobs_.record_length);
    index = length_->count() - 1;
  }
  length_->setCurrentIndex(index);
  FillWith(time_per_div_, TimeSteps(), knobs_.seconds_per_div,
           [](double t) { return QString::fromStdString(FormatSi(t, "s", 4)); });
  source_->setCurrentIndex(knobs_.trigger_source);
  edge_->setCurrentIndex(knobs_.trigger_edge);
  const ChannelKnobs& src = knobs_.channel[knobs_.trigger_source];
  level_->setSingleStep(src.volts_per_div / OFFSET_STEPS_PER_DIV);
  level_->setValue(knobs_.trigger_level_v);
  position_->setValue(knobs_.trigger_position);
  sweep_->setCurrentIndex(knobs_.sweep);
  roll_->setEnabled(RollAllowed(knobs_.seconds_per_div));
  roll_->setChecked(knobs_.roll);
  peak_detect_->setChecked(knobs_.peak_detect);
  averages_->setValue(static_cast<int>(knobs_.averages));
}

void ControlPanel::Edited() {
  if (knobs_.roll && !RollAllowed(knobs_.seconds_per_div)) knobs_.roll = false;
  emit KnobsEdited(knobs_);
}

}  // namespace kvview
