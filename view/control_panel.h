// The knobs: each channel's on/off, volts per division, offset and probe;
// the time base as a time per division or as one of the instrument's sample
// rates, and the record length; the trigger; run, stop, single, force and
// autoset; roll, peak detect and averaging.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "view/knobs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kvview {

class ControlPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ControlPanel(QWidget* parent = nullptr);

  // The instrument's steps (ascending), offered by the step knobs.
  void SetSteps(const std::vector<double>& volts_per_div, const std::vector<double>& sample_rates);
  // Shows `knobs` without announcing them as an edit.
  void SetKnobs(const Knobs& knobs);
  const Knobs& knobs() const { return knobs_; }

 signals:
  // The user changed a knob: `knobs` is everything the panel now shows.
  void KnobsEdited(const Knobs& knobs);
  void RunClicked();
  void StopClicked();
  void SingleClicked();
  void ForceClicked();
  void AutosetClicked();

 private:
  struct ChannelWidgets {
    QCheckBox* on;
    QComboBox* volts_per_div;
    QDoubleSpinBox* offset;
    QComboBox* probe;
  };
  QWidget* MakeChannel(int channel);
  QWidget* MakeHorizontal();
  QWidget* MakeTrigger();
  QWidget* MakeAcquire();
  void Refill(QComboBox* box, const std::vector<double>& values, double current, const char* unit);
  void Show();
  void Edited();
  // Connects `signal` of `widget` so that `set(knobs_, value)` takes its new
  // value, and announces the edit.
  template <typename Widget, typename Signal, typename Set>
  void Bind(Widget* widget, Signal signal, Set set) {
    connect(widget, signal, this, [this, set](auto value) {
      set(knobs_, value);
      Edited();
    });
  }

  Knobs knobs_;
  std::vector<double> volts_steps_, rate_steps_;
  std::array<ChannelWidgets, KV_CHANNELS> channels_{};
  QComboBox* rate_ = nullptr;
  QComboBox* length_ = nullptr;
  QComboBox* time_per_div_ = nullptr;
  QComboBox* source_ = nullptr;
  QComboBox* edge_ = nullptr;
  QDoubleSpinBox* level_ = nullptr;
  QDoubleSpinBox* position_ = nullptr;
  QComboBox* sweep_ = nullptr;
  QCheckBox* roll_ = nullptr;
  QCheckBox* peak_detect_ = nullptr;
  QSpinBox* averages_ = nullptr;
};

}  // namespace kvview
