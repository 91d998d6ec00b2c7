#include "view/main_window.h"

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
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "view/readouts.h"

namespace kvview {
namespace {

constexpr int STATUS_TICK_MS = 500;
// In normal sweep, no record for this long means the trigger is awaited.
constexpr double WAITING_AFTER_S = 0.5;

double Seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

const char* const RECORD_FILTERS =
    "CSV, volts and seconds (*.csv);;NumPy array (*.npy);;WAV audio (*.wav);;JSON (*.json);;"
    "sigrok session (*.sr)";

}  // namespace

MainWindow::MainWindow(std::string address, QWidget* parent)
    : QMainWindow(parent),
      settings_(QSettings::IniFormat, QSettings::UserScope, "kvscope", "kvview"),
      knobs_(LoadKnobs(settings_)),
      cursors_(LoadCursors(settings_)) {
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
  upper->addWidget(screen_, 1);
  auto* side = new QTabWidget;
  measure_ = new MeasurePanel;
  generator_ = new GeneratorPanel;
  side->addTab(measure_, tr("Measure"));
  side->addTab(generator_, tr("Generator"));
  side->setMaximumWidth(420);
  upper->addWidget(side);
  layout->addLayout(upper, 1);
  layout->addWidget(controls_);
  setCentralWidget(central);
  status_ = new QLabel;
  status_->setObjectName("status");
  statusBar()->addWidget(status_, 1);

  controls_->SetKnobs(knobs_);
  screen_->SetKnobs(knobs_);
  screen_->SetCursors(cursors_.on, cursors_.cursors, cursors_.channel);
  measure_->SetCursors(cursors_.on, cursors_.cursors, cursors_.channel);
  generator_->SetRequest(LoadGenerator(settings_));
  if (!restoreGeometry(settings_.value("window/geometry").toByteArray())) resize(1400, 900);

  acquisition_ = std::make_unique<Acquisition>(std::move(address));
  BuildMenus();
  Connect();
  auto* tick = new QTimer(this);
  connect(tick, &QTimer::timeout, this, &MainWindow::Tick);
  tick->start(STATUS_TICK_MS);
  last_tick_ = Seconds();
  ShowStatus();
  acquisition_->Start(knobs_, RunMode::RUNNING);
}

MainWindow::~MainWindow() { acquisition_.reset(); }

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("Save &record..."), QKeySequence::Save, this, &MainWindow::SaveRecordDialog);
  file->addAction(tr("Save screen as &PNG..."), QKeySequence(tr("Ctrl+P")), this,
                  &MainWindow::SaveScreenDialog);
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
}

void MainWindow::Connect() {
  Acquisition* a = acquisition_.get();
  connect(controls_, &ControlPanel::KnobsEdited, this, &MainWindow::KnobsChanged);
  connect(controls_, &ControlPanel::RunClicked, this, [a] { a->SetMode(RunMode::RUNNING); });
  connect(controls_, &ControlPanel::StopClicked, this, [a] { a->SetMode(RunMode::STOPPED); });
  connect(controls_, &ControlPanel::SingleClicked, this, [a] { a->SetMode(RunMode::SINGLE); });
  connect(controls_, &ControlPanel::ForceClicked, this, [a] { a->Force(); });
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
  screen_->SetFrame(frame);
  measure_->SetFrame(frame.get());
  frame_age_timer_.start();
  ++frames_shown_;
  ShowStatus();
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
  acquisition_->SetMode(acquisition_->Mode() == RunMode::STOPPED ? RunMode::RUNNING
                                                                  : RunMode::STOPPED);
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

void MainWindow::closeEvent(QCloseEvent* event) {
  settings_.setValue("window/geometry", saveGeometry());
  StoreKnobs(settings_, knobs_);
  StoreCursors(settings_, cursors_);
  StoreGenerator(settings_, generator_->Request());
  settings_.sync();
  event->accept();
}

}  // namespace kvview
