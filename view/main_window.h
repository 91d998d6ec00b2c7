// kvview's window: the screen, the knobs, readouts and the generator, a
// banner when the instrument is gone, a status line (instrument, sample
// rate, frames per second, state, the record of the history shown), the
// view (zoom, XY), the history of the last records and setup files. The
// instrument is reached only through the acquisition thread.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSettings>
#include <memory>
#include <string>

#include "view/acquisition.h"
#include "view/analysis_panel.h"
#include "view/command_line.h"
#include "view/control_panel.h"
#include "view/generator_panel.h"
#include "view/history.h"
#include "view/measure_panel.h"
#include "view/scope_screen.h"
#include "view/settings_store.h"

class QLabel;
class QTabWidget;

namespace kvview {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens `address` (kv_open's form; empty: the first instrument found)
  // with the knobs kept from the last run, and starts running.
  explicit MainWindow(std::string address, QWidget* parent = nullptr);
  // The same, with what the command line asked for: a setup file recalled
  // over the kept settings, then the zoom and XY given.
  explicit MainWindow(const StartOptions& options, QWidget* parent = nullptr);
  ~MainWindow() override;

  ScopeScreen* screen() const { return screen_; }
  ControlPanel* controls() const { return controls_; }
  MeasurePanel* measurements() const { return measure_; }
  GeneratorPanel* generator() const { return generator_; }
  Acquisition* acquisition() const { return acquisition_.get(); }
  const Knobs& knobs() const { return knobs_; }
  // The banner's text; empty while the instrument answers.
  QString Banner() const;
  QString StatusText() const;
  // Frames received and shown since the start.
  uint64_t frames_shown() const { return frames_shown_; }

  // Saves the shown record as `path` in the format its extension names
  // (csv, npy, wav, json, sr), in the background; SaveFinished tells.
  void SaveRecordTo(const QString& path);
  // Saves the screen as a PNG at `path`; false (and a message) on failure.
  bool SaveScreenTo(const QString& path);
  // Saves every knob, the cursors and the view as a setup file at `path`.
  bool SaveSetupTo(const QString& path);
  // Recalls the setup file at `path`; false (and a message) when it cannot.
  bool RecallSetup(const QString& path);
  // Reads the record saved at `path` as the reference trace; false (and the
  // layer's reason as a message) when it cannot.
  bool OpenReference(const QString& path);
  void ClearReference();

  const ViewState& view() const { return view_; }
  void SetZoom(Zoom zoom);
  void SetXy(XyView xy);
  void SetAnalysis(const AnalysisKnobs& knobs);
  SpectrumView* spectrum() const { return spectrum_; }
  AnalysisPanel* analysis() const { return analysis_; }
  // Steps `delta` records back through the history (negative: forward);
  // stepping back stops the acquisition. Run returns to the live record.
  void StepHistory(int delta);
  const History& history() const { return history_; }

 signals:
  void SaveFinished(bool ok, QString message);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildViewMenu();
  void ApplySetup(const ScopeSetup& setup);
  // Shows `frame`; one not `fresh` from the acquisition (stepped back to,
  // or stopped and seen anew) is first measured and analysed again for the
  // view as it is now.
  void ShowFrame(std::shared_ptr<const Frame> frame, bool fresh);
  std::shared_ptr<const Frame> Reanalysed(std::shared_ptr<const Frame> frame);
  // No record is coming: stopped, or stepped back into the history.
  bool Still() const;
  bool Measuring() const;
  void UpdateMeasuring();
  void SetFrequencyCursors(const FrequencyCursors& cursors);
  void Run();
  void Connect();
  void KnobsChanged(const Knobs& knobs);
  void TakeFrame();
  void Tick();  // the frame rate, twice a second
  void ShowStatus();
  void Play(const GeneratorRequest& request);
  void StopGenerator();
  // Autoset on the acquisition thread; the knobs follow what it chose.
  void Autoset();
  void AutosetDone(int status, const kv_settings& chosen, const kv_autoset_result& found, const QString& why);
  void SaveRecordDialog();
  void SaveScreenDialog();
  void SaveSetupDialog();
  void OpenSetupDialog();
  void OpenReferenceDialog();
  void ToggleRun();
  void ShowBanner(const QString& text);

  QSettings settings_;
  Knobs knobs_;
  CursorState cursors_;
  ViewState view_;
  History history_;
  FrameAnalysis still_analysis_;  // for records seen again
  ScopeScreen* screen_;
  ControlPanel* controls_;
  MeasurePanel* measure_;
  GeneratorPanel* generator_;
  QTabWidget* side_;
  AnalysisPanel* analysis_;
  SpectrumView* spectrum_;
  QLabel* banner_;
  QLabel* status_;
  QString instrument_;
  QElapsedTimer frame_age_timer_;  // since the last frame arrived
  uint64_t frames_shown_ = 0;
  double frames_per_second_ = 0;
  uint64_t frames_at_last_tick_ = 0;
  double last_tick_ = 0;
  std::unique_ptr<Acquisition> acquisition_;
};

}  // namespace kvview
