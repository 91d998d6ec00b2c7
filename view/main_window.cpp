#include "view/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "view/readouts.h"
#include "view/record_frame.h"

namespace kvview {
namespace {

constexpr int STATUS_TICK_MS = 500;
// In normal sweep, no record for this long means the trigger is awaited.
constexpr double WAITING_AFTER_S = 0.5;

double Seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

const char* const RECORD_FILTERS =
    "CSV, volts and seconds (*.csv);;NumPy array (*.npy);;WAV audio (*.wav);;JSON (*.json);;"
    "sigrok session (*.sr)";
const char* const SETUP_FILTER = "kvview setups (*.ini);;All files (*)";

}  // namespace

MainWindow::MainWindow(std::string address, QWidget* parent)
    : MainWindow(StartOptions{std::move(address), {}, {}, {}, {}, {}, {}}, parent) {}

MainWindow::MainWindow(const StartOptions& options, QWidget* parent)
    : QMainWindow(parent),
      settings_(QSettings::IniFormat, QSettings::UserScope, "kvscope", "kvview"),
      knobs_(LoadKnobs(settings_)),
      cursors_(LoadCursors(settings_)),
      view_(LoadView(settings_)) {
  QString refused;
  if (!options.setup.isEmpty()) {
    ScopeSetup setup;
    if (LoadSetupFile(options.setup, {knobs_, cursors_, view_}, &setup, &refused)) {
      knobs_ = setup.knobs;
      cursors_ = setup.cursors;
      view_ = setup.view;
    }
  }
  if (options.zoom) view_.zoom = *options.zoom;
  if (options.xy) view_.xy = *options.xy;
  if (options.math) {
    view_.analysis.math_on = true;
    view_.analysis.math_op = options.math->math_op;
    view_.analysis.math_a = options.math->math_a;
    view_.analysis.math_b = options.math->math_b;
  }
  if (options.spectrum) {
    view_.analysis.spectrum_on = true;
    view_.analysis.spectrum_source = *options.spectrum;
  }
  setWindowTitle("kvview");
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  banner_ = new QLabel;
  banner_->setObjectName("banner");
  banner_->setStyleSheet("QLabel { background: #b00020; color: white; padding: 6px; font-weight: bold; }");
  banner_->setWordWrap(true);
  banner_->hide();
  screen_ = new ScopeScreen;
  screen_->setObjectName("screen");
  controls_ = new ControlPanel;
  layout->addWidget(banner_);
  auto* upper = new QHBoxLayout;
  spectrum_ = new SpectrumView;
  spectrum_->setObjectName("spectrum");
  auto* panes = new QSplitter(Qt::Vertical);
  panes->addWidget(screen_);
  panes->addWidget(spectrum_);
  panes->setStretchFactor(0, 3);
  panes->setStretchFactor(1, 2);
  upper->addWidget(panes, 1);
  side_ = new QTabWidget;
  side_->setObjectName("side");
  measure_ = new MeasurePanel;
  generator_ = new GeneratorPanel;
  analysis_ = new AnalysisPanel;
  side_->addTab(measure_, tr("Measure"));
  side_->addTab(analysis_, tr("Math && FFT"));
  side_->addTab(generator_, tr("Generator"));
  side_->setMaximumWidth(460);
  upper->addWidget(side_);
  layout->addLayout(upper, 1);
  layout->addWidget(controls_);
  setCentralWidget(central);
  status_ = new QLabel;
  status_->setObjectName("status");
  statusBar()->addWidget(status_, 1);

  controls_->SetKnobs(knobs_);
  screen_->SetKnobs(knobs_);
  screen_->SetCursors(cursors_.on, cursors_.cursors, cursors_.channel);
  screen_->SetZoom(view_.zoom);
  screen_->SetXy(view_.xy);
  analysis_->SetKnobs(view_.analysis);
  measure_->SetStatisticsOn(view_.analysis.statistics_on);
  spectrum_->SetCursors(view_.spectrum_cursors);
  spectrum_->setVisible(view_.analysis.spectrum_on);
  measure_->SetCursors(cursors_.on, cursors_.cursors, cursors_.channel);
  generator_->SetRequest(LoadGenerator(settings_));
  if (!restoreGeometry(settings_.value("window/geometry").toByteArray())) resize(1400, 900);

  acquisition_ = std::make_unique<Acquisition>(options.address);
  BuildMenus();
  Connect();
  auto* tick = new QTimer(this);
  connect(tick, &QTimer::timeout, this, &MainWindow::Tick);
  tick->start(STATUS_TICK_MS);
  last_tick_ = Seconds();
  ShowStatus();
  UpdateMeasuring();
  acquisition_->SetAnalysis(view_.analysis);
  acquisition_->Start(knobs_, RunMode::RUNNING);
  if (!options.reference.isEmpty()) OpenReference(options.reference);
  if (!refused.isEmpty()) statusBar()->showMessage(refused, 10000);
}

MainWindow::~MainWindow() { acquisition_.reset(); }

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("Save &record..."), QKeySequence::Save, this, &MainWindow::SaveRecordDialog);
  file->addAction(tr("Save screen as &PNG..."), QKeySequence(tr("Ctrl+P")), this,
                  &MainWindow::SaveScreenDialog);
  file->addAction(tr("Open &reference..."), this, &MainWindow::OpenReferenceDialog);
  file->addAction(tr("Clear reference"), this, &MainWindow::ClearReference);
  file->addSeparator();
  file->addAction(tr("&Open setup..."), QKeySequence::Open, this, &MainWindow::OpenSetupDialog);
  file->addAction(tr("Save setup &as..."), QKeySequence(tr("Ctrl+Shift+S")), this,
                  &MainWindow::SaveSetupDialog);
  file->addSeparator();
  file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
  QMenu* acquire = menuBar()->addMenu(tr("&Acquire"));
  QAction* run_stop = acquire->addAction(tr("Run/Stop"), this, &MainWindow::ToggleRun);
  run_stop->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
  QAction* single = acquire->addAction(tr("Single"), this,
                                       [this] { acquisition_->SetMode(RunMode::SINGLE); });
  single->setShortcuts({QKeySequence(Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_E)});
  QAction* force = acquire->addAction(tr("Force trigger"), this, [this] { acquisition_->Force(); });
  force->setShortcuts({QKeySequence(Qt::Key_F7), QKeySequence(Qt::CTRL | Qt::Key_F)});
  acquire->addSeparator();
  acquire->addAction(tr("Older record"), QKeySequence(Qt::Key_PageUp), this, [this] { StepHistory(1); });
  acquire->addAction(tr("Newer record"), QKeySequence(Qt::Key_PageDown), this,
                     [this] { StepHistory(-1); });
  BuildViewMenu();
}

void MainWindow::BuildViewMenu() {
  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->addAction(tr("Zoom in"), QKeySequence(Qt::CTRL | Qt::Key_Plus), this, [this] {
    SetZoom(ZoomedAbout(view_.zoom, ZOOM_STEP, 0.5, knobs_.record_length));
  });
  view->addAction(tr("Zoom out"), QKeySequence(Qt::CTRL | Qt::Key_Minus), this, [this] {
    SetZoom(ZoomedAbout(view_.zoom, 1 / ZOOM_STEP, 0.5, knobs_.record_length));
  });
  view->addAction(tr("Whole record"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                  [this] { SetZoom({}); });
  view->addSeparator();
  QAction* xy = view->addAction(tr("XY mode"));
  xy->setObjectName("xy_mode");
  xy->setCheckable(true);
  xy->setChecked(view_.xy.on);
  xy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  connect(xy, &QAction::toggled, this, [this](bool on) {
    XyView v = view_.xy;
    v.on = on;
    SetXy(v);
  });
  // One menu per axis, a channel each.
  const std::pair<const char*, int XyView::*> axes[] = {{"XY across", &XyView::x}, {"XY up", &XyView::y}};
  for (auto [title, axis] : axes) {
    QMenu* menu = view->addMenu(tr(title));
    auto* group = new QActionGroup(menu);
    for (int c = 0; c < KV_CHANNELS; ++c) {
      QAction* a = menu->addAction(QString("CH%1").arg(c + 1));
      a->setCheckable(true);
      a->setChecked(view_.xy.*axis == c);
      group->addAction(a);
      connect(a, &QAction::triggered, this, [this, axis, c] {
        XyView v = view_.xy;
        v.*axis = c;
        SetXy(v);
      });
    }
  }
}

void MainWindow::Connect() {
  Acquisition* a = acquisition_.get();
  connect(controls_, &ControlPanel::KnobsEdited, this, &MainWindow::KnobsChanged);
  connect(controls_, &ControlPanel::RunClicked, this, &MainWindow::Run);
  connect(controls_, &ControlPanel::StopClicked, this, [a] { a->SetMode(RunMode::STOPPED); });
  connect(controls_, &ControlPanel::SingleClicked, this, [a] { a->SetMode(RunMode::SINGLE); });
  connect(controls_, &ControlPanel::ForceClicked, this, [a] { a->Force(); });
  connect(controls_, &ControlPanel::AutosetClicked, this, &MainWindow::Autoset);
  connect(screen_, &ScopeScreen::LevelDragged, this, [this](double volts) {
    Knobs k = knobs_;
    k.trigger_level_v = volts;
    KnobsChanged(k);
  });
  connect(screen_, &ScopeScreen::PositionDragged, this, [this](double percent) {
    Knobs k = knobs_;
    k.trigger_position = percent;
    KnobsChanged(k);
  });
  connect(screen_, &ScopeScreen::CursorsMoved, this, [this](const Cursors& c) {
    cursors_.cursors = c;
    measure_->SetCursors(cursors_.on, c, cursors_.channel);
    StoreCursors(settings_, cursors_);
  });
  connect(measure_, &MeasurePanel::CursorsToggled, this, [this](bool on, int channel) {
    if (on && !cursors_.on && cursors_.cursors.t1 == cursors_.cursors.t2) {
      // First use: spread them over the middle of the screen.
      const double span = knobs_.seconds_per_div * 2;
      const ChannelKnobs& ch = knobs_.channel[channel];
      cursors_.cursors = {-span, span, ch.volts_per_div * 2 - ch.offset_v,
                          -ch.volts_per_div * 2 - ch.offset_v};
    }
    cursors_.on = on;
    cursors_.channel = channel;
    screen_->SetCursors(on, cursors_.cursors, channel);
    measure_->SetCursors(on, cursors_.cursors, channel);
    StoreCursors(settings_, cursors_);
  });
  connect(screen_, &ScopeScreen::ZoomChanged, this, &MainWindow::SetZoom);
  connect(side_, &QTabWidget::currentChanged, this, &MainWindow::UpdateMeasuring);
  connect(analysis_, &AnalysisPanel::AnalysisEdited, this, &MainWindow::SetAnalysis);
  connect(measure_, &MeasurePanel::StatisticsToggled, this, [this](bool on) {
    AnalysisKnobs k = view_.analysis;
    k.statistics_on = on;
    SetAnalysis(k);
  });
  connect(measure_, &MeasurePanel::StatisticsReset, this, [this] {
    AnalysisKnobs k = view_.analysis;
    ++k.statistics_epoch;
    SetAnalysis(k);
    measure_->SetStatistics(nullptr);
  });
  connect(analysis_, &AnalysisPanel::FrequencyCursorsToggled, this, [this](bool on) {
    FrequencyCursors c = view_.spectrum_cursors;
    const SpectrumTrace* t = spectrum_->spectrum().get();
    if (on && c.f1 == c.f2 && t) {
      // First use: a quarter and three quarters of the way across.
      const double span = t->bin_hz * static_cast<double>(t->levels.size());
      c.f1 = span / 4;
      c.f2 = span * 3 / 4;
    }
    c.on = on;
    SetFrequencyCursors(c);
  });
  connect(spectrum_, &SpectrumView::CursorsMoved, this, &MainWindow::SetFrequencyCursors);
  connect(generator_, &GeneratorPanel::PlayClicked, this, &MainWindow::Play);
  connect(generator_, &GeneratorPanel::OffClicked, this, &MainWindow::StopGenerator);

  connect(a, &Acquisition::FrameReady, this, &MainWindow::TakeFrame, Qt::QueuedConnection);
  connect(a, &Acquisition::Connected, this,
          [this](QString address, std::vector<double> volts, std::vector<double> rates) {
            instrument_ = address;
            controls_->SetSteps(volts, rates);
            ShowBanner({});
            ShowStatus();
          }, Qt::QueuedConnection);
  connect(a, &Acquisition::Lost, this, [this](QString why) {
    instrument_.clear();
    ShowBanner(why);
    ShowStatus();
  }, Qt::QueuedConnection);
  connect(a, &Acquisition::SettingsChosen, this, [this](kv_settings chosen) {
    knobs_ = WithChosen(knobs_, chosen);
    controls_->SetKnobs(knobs_);
    screen_->SetKnobs(knobs_);
    StoreKnobs(settings_, knobs_);
  }, Qt::QueuedConnection);
  connect(a, &Acquisition::SettingsRefused, this,
          [this](QString why) { statusBar()->showMessage(why, 5000); }, Qt::QueuedConnection);
  connect(a, &Acquisition::ModeChanged, this, &MainWindow::ShowStatus, Qt::QueuedConnection);
  connect(this, &MainWindow::SaveFinished, this,
          [this](bool, QString message) { statusBar()->showMessage(message, 8000); });
}

void MainWindow::KnobsChanged(const Knobs& knobs) {
  knobs_ = knobs;
  controls_->SetKnobs(knobs_);
  screen_->SetKnobs(knobs_);
  acquisition_->SetKnobs(knobs_);
  StoreKnobs(settings_, knobs_);
}

void MainWindow::TakeFrame() {
  std::shared_ptr<const Frame> frame = acquisition_->TakeFrame();
  if (!frame) return;
  if (!frame->strip) history_.Add(frame);
  frame_age_timer_.start();
  ++frames_shown_;
  // Stepped back, the record looked at stays; the new one waits in the history.
  if (history_.position() == 0) ShowFrame(frame, true);
  ShowStatus();
}

std::shared_ptr<const Frame> MainWindow::Reanalysed(std::shared_ptr<const Frame> frame) {
  if (!frame || frame->strip) return frame;
  auto copy = std::make_shared<Frame>(*frame);
  copy->math.reset();
  copy->spectrum.reset();
  copy->measured = {};
  // The statistics stay those of the records taken; a still record is no
  // new one to average or count.
  AnalysisKnobs knobs = view_.analysis;
  knobs.statistics_on = false;
  knobs.averages = 1;
  still_analysis_.Set(knobs);
  FinishFrame(*copy, screen_->zoom(), Measuring(), still_analysis_);
  return copy;
}

bool MainWindow::Still() const {
  return acquisition_->Mode() == RunMode::STOPPED || history_.position() > 0;
}

void MainWindow::ShowFrame(std::shared_ptr<const Frame> frame, bool fresh) {
  if (!fresh) frame = Reanalysed(std::move(frame));
  screen_->SetFrame(frame);
  spectrum_->SetSpectrum(frame ? frame->spectrum : nullptr);
  analysis_->ShowSpectrum(spectrum_->spectrum().get(), view_.spectrum_cursors);
  if (frame && frame->statistics) measure_->SetStatistics(frame->statistics);
  if (frame && Measuring()) measure_->SetMeasured(frame->measured);
}

bool MainWindow::Measuring() const { return side_->currentWidget() == measure_; }

void MainWindow::UpdateMeasuring() {
  acquisition_->SetMeasuring(Measuring(), view_.zoom);
  // Shown again, or over another window, with no record coming: measure
  // and analyse what is on screen now.
  if (Still() && screen_->frame()) ShowFrame(screen_->frame(), false);
}

void MainWindow::SetZoom(Zoom zoom) {
  screen_->SetZoom(zoom);
  view_.zoom = screen_->zoom();
  StoreView(settings_, view_);
  UpdateMeasuring();
  ShowStatus();
}

void MainWindow::SetXy(XyView xy) {
  view_.xy = xy;
  screen_->SetXy(xy);
  if (auto* action = findChild<QAction*>("xy_mode")) {
    const QSignalBlocker block(action);
    action->setChecked(xy.on);
  }
  StoreView(settings_, view_);
}

void MainWindow::SetAnalysis(const AnalysisKnobs& knobs) {
  view_.analysis = knobs;
  analysis_->SetKnobs(knobs);
  measure_->SetStatisticsOn(knobs.statistics_on);
  acquisition_->SetAnalysis(knobs);
  spectrum_->setVisible(knobs.spectrum_on);
  StoreView(settings_, view_);
  if (Still() && screen_->frame()) ShowFrame(screen_->frame(), false);
}

void MainWindow::SetFrequencyCursors(const FrequencyCursors& cursors) {
  view_.spectrum_cursors = cursors;
  spectrum_->SetCursors(cursors);
  analysis_->ShowSpectrum(spectrum_->spectrum().get(), cursors);
  StoreView(settings_, view_);
}

void MainWindow::StepHistory(int delta) {
  if (history_.size() == 0) return;
  if (delta > 0 && acquisition_->Mode() != RunMode::STOPPED) acquisition_->SetMode(RunMode::STOPPED);
  ShowFrame(history_.Step(delta), false);
  ShowStatus();
}

void MainWindow::Run() {
  history_.Live();
  acquisition_->SetMode(RunMode::RUNNING);
}

QString MainWindow::Banner() const { return banner_->isVisible() ? banner_->text() : QString(); }

void MainWindow::ShowBanner(const QString& text) {
  banner_->setText(text);
  banner_->setVisible(!text.isEmpty());
}

QString MainWindow::StatusText() const { return status_->text(); }

void MainWindow::Tick() {
  const double now = Seconds();
  frames_per_second_ = (frames_shown_ - frames_at_last_tick_) / (now - last_tick_);
  frames_at_last_tick_ = frames_shown_;
  last_tick_ = now;
  ShowStatus();
}

void MainWindow::ShowStatus() {
  const Frame* frame = screen_->frame().get();
  const RunMode mode = acquisition_->Mode();
  const bool awaited = knobs_.sweep == KV_SWEEP_NORMAL &&
                       (!frame_age_timer_.isValid() ||
                        frame_age_timer_.elapsed() > WAITING_AFTER_S * 1000);
  // The first that holds names the state.
  const std::pair<bool, QString> states[] = {
      {instrument_.isEmpty(), tr("no instrument")},
      {history_.position() > 0,
       tr("history: record -%1 of %2").arg(history_.position()).arg(history_.size() - 1)},
      {mode == RunMode::STOPPED, tr("stopped")},
      {knobs_.roll, tr("roll")},
      {mode == RunMode::SINGLE, tr("single: waiting for trigger")},
      {awaited, tr("waiting for trigger")},
      {frame && frame->info.forced, tr("running (auto: no trigger)")},
      {true, tr("running (triggered)")}};
  QString state;
  for (const auto& [holds, text] : states) {
    if (holds) {
      state = text;
      break;
    }
  }
  const QString rate = frame ? QString::fromStdString(FormatSi(frame->info.sample_rate_hz, "S/s"))
                             : QString("---");
  status_->setText(tr("%1  |  %2  |  %3 frames/s  |  %4")
                       .arg(instrument_.isEmpty() ? tr("not connected") : instrument_, rate)
                       .arg(frames_per_second_, 0, 'f', 1)
                       .arg(state));
}

void MainWindow::ToggleRun() {
  if (acquisition_->Mode() == RunMode::STOPPED) Run();
  else acquisition_->SetMode(RunMode::STOPPED);
}

void MainWindow::Play(const GeneratorRequest& request) {
  StoreGenerator(settings_, request);
  QPointer<GeneratorPanel> panel = generator_;
  acquisition_->Post([request, panel](kv_instrument* instrument) {
    double played = 0;
    int status;
    QString why;
    if (request.shape == GeneratorRequest::TABLE) {
      std::vector<uint16_t> codes(4096);
      size_t count = 0;
      char reason[256] = "";
      status = kv_dds_load_table(request.table_path.toLocal8Bit().constData(), 1, codes.data(),
                                 codes.size(), &count, reason, sizeof reason);
      if (status == KV_OK) {
        status = kv_dds_table(instrument, codes.data(), count, request.frequency_hz, &played);
      } else {
        why = QString::fromUtf8(reason);
      }
    } else {
      status = kv_dds_shape(instrument, request.shape, request.frequency_hz, request.amplitude_v,
                            &played);
    }
    if (status != KV_OK && why.isEmpty()) why = QString::fromUtf8(kv_last_error(instrument));
    if (why.isEmpty()) why = QString::fromUtf8(kv_strerror(status));
    QMetaObject::invokeMethod(qApp, [panel, status, played, why] {
      if (!panel) return;
      if (status == KV_OK) panel->ShowPlayed(played);
      else panel->ShowFailure(why);
    }, Qt::QueuedConnection);
  });
}

void MainWindow::Autoset() {
  statusBar()->showMessage(tr("Autoset: looking for signals..."));
  QPointer<MainWindow> self = this;
  acquisition_->Post([self](kv_instrument* instrument) {
    kv_settings chosen{};
    chosen.size = sizeof chosen;
    kv_autoset_result found{};
    found.size = sizeof found;
    const int status = kv_autoset(instrument, &chosen, &found);
    const QString why = QString::fromUtf8(kv_last_error(instrument));
    QMetaObject::invokeMethod(qApp, [self, status, chosen, found, why] {
      if (self) self->AutosetDone(status, chosen, found, why);
    }, Qt::QueuedConnection);
  });
}

void MainWindow::AutosetDone(int status, const kv_settings& chosen, const kv_autoset_result& found,
                             const QString& why) {
  if (status != KV_OK) {
    statusBar()->showMessage(tr("Autoset: %1").arg(why.isEmpty() ? QString::fromUtf8(kv_strerror(status)) : why),
                             10000);
    return;
  }
  KnobsChanged(WithChosen(knobs_, chosen));
  QStringList on;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (found.channel_mask >> c & 1) on << QString("CH%1").arg(c + 1);
  }
  statusBar()->showMessage(
      tr("Autoset: %1 on, trigger %2 at %3, %4 (%5/div)")
          .arg(on.join(' '), QString("CH%1").arg(found.trigger_source + 1),
               QString::fromStdString(FormatSi(chosen.trigger_level_v, "V")),
               QString::fromStdString(FormatSi(found.frequency_hz, "Hz")),
               QString::fromStdString(FormatSi(chosen.seconds_per_div, "s", 4))),
      10000);
}

void MainWindow::StopGenerator() {
  QPointer<GeneratorPanel> panel = generator_;
  acquisition_->Post([panel](kv_instrument* instrument) {
    const int status = kv_dds_output(instrument, 0);
    const QString why = QString::fromUtf8(kv_last_error(instrument));
    QMetaObject::invokeMethod(qApp, [panel, status, why] {
      if (!panel) return;
      if (status == KV_OK) panel->ShowOff();
      else panel->ShowFailure(why);
    }, Qt::QueuedConnection);
  });
}

void MainWindow::SaveRecordTo(const QString& path) {
  std::shared_ptr<const Frame> frame = screen_->frame();
  int format = 0;
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toUtf8();
  if (!frame || !frame->record) {
    emit SaveFinished(false, tr("No record to save yet"));
    return;
  }
  if (kv_format_from_name(suffix.constData(), &format) != KV_OK) {
    emit SaveFinished(false, tr("%1: name it .csv, .npy, .wav, .json or .sr").arg(path));
    return;
  }
  // Writing a long record takes a while: off the interface thread.
  QPointer<MainWindow> self = this;
  QThread* worker = QThread::create([self, frame, path, format] {
    const int status = kv_record_save(frame->record.get(), path.toLocal8Bit().constData(), format, 0);
    const QString message = status == KV_OK
                                ? MainWindow::tr("Saved %1").arg(path)
                                : MainWindow::tr("Could not save %1: %2")
                                      .arg(path, QString::fromUtf8(kv_last_error(nullptr)));
    QMetaObject::invokeMethod(qApp, [self, status, message] {
      if (self) emit self->SaveFinished(status == KV_OK, message);
    }, Qt::QueuedConnection);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

bool MainWindow::SaveScreenTo(const QString& path) {
  const bool ok = screen_->grab().save(path, "PNG");
  statusBar()->showMessage(ok ? tr("Saved %1").arg(path) : tr("Could not save %1").arg(path), 8000);
  return ok;
}

void MainWindow::SaveRecordDialog() {
  QString filter;
  QString path = QFileDialog::getSaveFileName(this, tr("Save the shown record"), "capture.csv",
                                              tr(RECORD_FILTERS), &filter);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) {
    path += filter.mid(filter.indexOf("*.") + 1).chopped(1);  // the filter's extension
  }
  SaveRecordTo(path);
}

void MainWindow::SaveScreenDialog() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save the screen"), "screen.png",
                                              tr("PNG images (*.png)"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  SaveScreenTo(path);
}

bool MainWindow::SaveSetupTo(const QString& path) {
  QString why;
  const bool ok = SaveSetupFile(path, {knobs_, cursors_, view_}, &why);
  statusBar()->showMessage(ok ? tr("Saved the setup as %1").arg(path) : why, 8000);
  return ok;
}

bool MainWindow::RecallSetup(const QString& path) {
  ScopeSetup setup;
  QString why;
  if (!LoadSetupFile(path, {knobs_, cursors_, view_}, &setup, &why)) {
    statusBar()->showMessage(why, 8000);
    return false;
  }
  ApplySetup(setup);
  statusBar()->showMessage(tr("Recalled %1").arg(path), 8000);
  return true;
}

void MainWindow::ApplySetup(const ScopeSetup& setup) {
  cursors_ = setup.cursors;
  screen_->SetCursors(cursors_.on, cursors_.cursors, cursors_.channel);
  measure_->SetCursors(cursors_.on, cursors_.cursors, cursors_.channel);
  StoreCursors(settings_, cursors_);
  SetXy(setup.view.xy);
  SetZoom(setup.view.zoom);
  SetAnalysis(setup.view.analysis);
  SetFrequencyCursors(setup.view.spectrum_cursors);
  KnobsChanged(setup.knobs);
}

bool MainWindow::OpenReference(const QString& path) {
  std::string why;
  std::shared_ptr<const Frame> reference = LoadReference(path.toLocal8Bit().toStdString(), &why);
  if (!reference) {
    statusBar()->showMessage(tr("No reference: %1").arg(QString::fromStdString(why)), 10000);
    return false;
  }
  screen_->SetReference(std::move(reference), QFileInfo(path).fileName());
  statusBar()->showMessage(tr("Reference: %1").arg(path), 8000);
  return true;
}

void MainWindow::ClearReference() { screen_->SetReference(nullptr, {}); }

void MainWindow::OpenReferenceDialog() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Open a saved record as the reference"), {},
                                                    tr("Saved records (*.csv *.npy *.json *.sr);;All files (*)"));
  if (!path.isEmpty()) OpenReference(path);
}

void MainWindow::SaveSetupDialog() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save the setup"), "setup.ini", tr(SETUP_FILTER));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".ini";
  SaveSetupTo(path);
}

void MainWindow::OpenSetupDialog() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Recall a setup"), {}, tr(SETUP_FILTER));
  if (!path.isEmpty()) RecallSetup(path);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  settings_.setValue("window/geometry", saveGeometry());
  StoreKnobs(settings_, knobs_);
  StoreCursors(settings_, cursors_);
  StoreView(settings_, view_);
  StoreGenerator(settings_, generator_->Request());
  settings_.sync();
  event->accept();
}

}  // namespace kvview
