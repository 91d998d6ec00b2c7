// The real window under Xvfb against kvsim: knobs moved with Qt's test
// events, the screen grabbed from the display and checked by its pixels,
// run/stop/single, and kvsim stopped and started while the window runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

#include "view/main_window.h"
#include "view/screen_map.h"

namespace kvview {
namespace {

constexpr int WAIT_MS = 30000;
const QColor CH[KV_CHANNELS] = {ChannelColour(0), ChannelColour(1), ChannelColour(2),
                                ChannelColour(3)};

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kvview_window_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    dir_ = std::make_unique<QTemporaryDir>();
    QDir(dir_->path()).mkdir("devices");
    QFile::setPermissions(Devices(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KV_DEVICE_DIR", Devices().toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_->filePath("settings"));
  }
  static void TearDownTestSuite() {
    StopSimulator();
    dir_.reset();
    app_.reset();
  }

  void SetUp() override {
    if (!simulator_ || simulator_->state() != QProcess::Running) {
      ASSERT_TRUE(StartSimulator());
    }
    QFile::remove(Settings().fileName());
  }
  void TearDown() override { window_.reset(); }

  static QString Devices() { return dir_->filePath("devices"); }
  static QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "kvscope", "kvview");
  }

  static bool StartSimulator() {
    simulator_ = std::make_unique<QProcess>();
    simulator_->start(KVSIM_PROGRAM, {"--dir", Devices(), "--port", "0"});
    if (!simulator_->waitForStarted(10000)) return false;
    QByteArray out;
    while (simulator_->waitForReadyRead(10000)) {
      out += simulator_->readAllStandardOutput();
      if (out.contains("kvsim: ready")) return true;
    }
    return false;
  }
  static void StopSimulator() {
    if (!simulator_) return;
    simulator_->terminate();
    simulator_->waitForFinished(10000);
    simulator_.reset();
  }

  // A window on usb:0 whose last run left `knobs`, waiting until it shows
  // a frame taken with them (the time base as chosen).
  void Open(const Knobs& knobs, bool wait_for_frame = true) {
    {
      QSettings s = Settings();
      StoreKnobs(s, knobs);
    }
    window_ = std::make_unique<MainWindow>("usb:0");
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();  // keyboard shortcuts go to the active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    if (wait_for_frame) {
      ASSERT_TRUE(WaitForFrame([](const Frame&) { return true; })) << Status();
    }
  }

  // Waits for a frame taken after this call that satisfies `ok`.
  template <typename Predicate>
  bool WaitForFrame(Predicate ok, int ms = WAIT_MS) {
    const uint64_t start = window_->frames_shown();
    return QTest::qWaitFor(
        [&] {
          const auto& f = window_->screen()->frame();
          return window_->frames_shown() > start + 1 && f && ok(*f);
        },
        ms);
  }

  std::string Status() const {
    return (window_->StatusText() + " / banner: " + window_->Banner()).toStdString();
  }

  // The screen widget's pixels as the display shows them.
  QImage Grab() {
    QApplication::processEvents();
    ScopeScreen* s = window_->screen();
    const QPoint at = s->mapTo(window_.get(), QPoint(0, 0));
    return s->screen()->grabWindow(window_->winId(), at.x(), at.y(), s->width(), s->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  static int Count(const QImage& image, QColor colour, QRect where) {
    where &= image.rect();
    int n = 0;
    for (int y = where.top(); y <= where.bottom(); ++y) {
      for (int x = where.left(); x <= where.right(); ++x) n += image.pixelColor(x, y) == colour;
    }
    return n;
  }

  ScreenMap Map() const {
    const QRect area = TraceArea(window_->screen()->size());
    const Knobs& k = window_->knobs();
    return ScreenMap(area.width(), area.height(), k.seconds_per_div, k.trigger_position / 100);
  }

  // A box of +-`r` pixels around time `t` and `divisions` above the centre.
  QRect Around(double t, double divisions, int r = 3) const {
    const ScreenMap m = Map();
    return QRect(static_cast<int>(m.XOfTime(t)) - r, static_cast<int>(m.YOfDivisions(divisions)) - r,
                 2 * r + 1, 2 * r + 1);
  }

  // Clicks a check box on its indicator (the middle of a wide box may lie
  // past its text, where a click does nothing).
  static void Tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }

  template <typename W>
  W* Find(const char* name) {
    W* w = window_->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  static inline std::unique_ptr<QApplication> app_;
  static inline std::unique_ptr<QTemporaryDir> dir_;
  static inline std::unique_ptr<QProcess> simulator_;
  std::unique_ptr<MainWindow> window_;
};

// kvsim's channel 1 is a 1 kHz sine of 2 V peak: at 200 us/div one period
// spans five divisions.
Knobs SineKnobs() {
  Knobs k;
  k.seconds_per_div = 200e-6;
  k.record_length = 10240;
  return k;
}

TEST_F(WindowTest, LiveTracesCrossAtTheTrigger) {
  Open(SineKnobs());
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return !f.info.forced; })) << Status();
  const QImage image = Grab();
  const double quarter = 250e-6;
  EXPECT_GT(Count(image, CH[0], Around(0, 0)), 0) << "channel 1 rises through the centre at the trigger";
  EXPECT_GT(Count(image, CH[0], Around(quarter, 2, 4)), 0) << "and peaks at +2 V a quarter period on";
  EXPECT_GT(Count(image, CH[0], Around(-quarter, -2, 4)), 0) << "after -2 V a quarter period before";
  EXPECT_EQ(Count(image, CH[0], Around(quarter, -2, 4)), 0);
  const QRect area = TraceArea(image.size());
  for (int c = 0; c < KV_CHANNELS; ++c) {
    EXPECT_GT(Count(image, CH[c], area), area.width() / 2) << "a live trace of channel " << c + 1;
  }
  EXPECT_TRUE(window_->StatusText().contains("usb:0")) << Status();
  EXPECT_TRUE(window_->StatusText().contains("S/s")) << Status();
}

TEST_F(WindowTest, KnobsChangeTheScreen) {
  Open(SineKnobs());
  // Channel 2 off: not a pixel of its colour once a frame without it shows.
  Tick(Find<QCheckBox>("ch2_on"));
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return !(f.info.channel_mask & 2); })) << Status();
  EXPECT_EQ(Count(Grab(), CH[1], Grab().rect()), 0);

  // Channel 3 (a 1.5 V triangle) from 1 V/div to the next step down: its
  // peaks climb from 1.5 divisions towards the top.
  auto top_row = [&] {
    const QImage image = Grab();
    for (int y = 0; y < image.height(); ++y) {
      if (Count(image, CH[2], QRect(0, y, image.width(), 1)) > 0) return y;
    }
    return -1;
  };
  const int before = top_row();
  QComboBox* vdiv = Find<QComboBox>("ch3_vdiv");
  vdiv->setFocus();
  QTest::keyClick(vdiv, Qt::Key_Up);
  const double smaller = window_->knobs().channel[2].volts_per_div;
  ASSERT_LT(smaller, 1.0);
  ASSERT_TRUE(WaitForFrame([&](const Frame& f) { return f.info.volts_per_div[2] == smaller; }))
      << Status();
  const int after = top_row();
  const double expected = Map().YOfDivisions(1.5 / smaller);
  EXPECT_LT(after, before);
  EXPECT_NEAR(after, std::max(0.0, expected), 6) << "peaks at " << 1.5 / smaller << " div";
}

TEST_F(WindowTest, DraggingTheLevelMarkerMovesTheTrigger) {
  Open(SineKnobs());
  ScopeScreen* screen = window_->screen();
  const QRect area = TraceArea(screen->size());
  const QPoint from(area.right() - 2, screen->LevelMarkerY());
  const QPoint to(area.right() - 2, static_cast<int>(Map().YOfDivisions(1)));
  QTest::mousePress(screen, Qt::LeftButton, {}, from);
  QTest::mouseMove(screen, (from + to) / 2);
  QTest::mouseMove(screen, to);
  QTest::mouseRelease(screen, Qt::LeftButton, {}, to);
  EXPECT_NEAR(window_->knobs().trigger_level_v, 1.0, 0.05);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) {
    return !f.info.forced && std::fabs(f.info.trigger_level_v - 1.0) < 0.05;
  })) << Status();
  EXPECT_GT(Count(Grab(), CH[0], Around(0, 1)), 0) << "channel 1 crosses +1 V at the trigger";
  EXPECT_EQ(screen->LevelMarkerY(), static_cast<int>(std::lround(Map().YOfDivisions(
                                        window_->knobs().trigger_level_v))));
}

TEST_F(WindowTest, RunStopAndSingle) {
  Open(SineKnobs());
  QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
  QTest::qWait(600);  // a record under way when Stop came may still arrive
  const uint64_t stopped = window_->frames_shown();
  QTest::qWait(800);
  EXPECT_EQ(window_->frames_shown(), stopped) << "no frames while stopped";
  EXPECT_TRUE(window_->StatusText().contains("stopped")) << Status();

  QTest::mouseClick(Find<QPushButton>("single"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->frames_shown() == stopped + 1; }, WAIT_MS));
  QTest::qWait(800);
  EXPECT_EQ(window_->frames_shown(), stopped + 1) << "single takes one record";
  EXPECT_EQ(window_->acquisition()->Mode(), RunMode::STOPPED);

  QTest::mouseClick(Find<QPushButton>("run"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->frames_shown() >= stopped + 4; }, WAIT_MS));
}

TEST_F(WindowTest, NormalSweepWaitsAndForceTakesARecord) {
  Knobs k = SineKnobs();
  k.sweep = KV_SWEEP_NORMAL;
  k.trigger_level_v = 3.5;  // above the 2 V sine: no trigger comes
  Open(k, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->StatusText().contains("usb:0"); }, WAIT_MS));
  QTest::qWait(1500);
  EXPECT_EQ(window_->frames_shown(), 0u) << Status();
  EXPECT_TRUE(window_->StatusText().contains("waiting for trigger")) << Status();
  QTest::keyClick(window_.get(), Qt::Key_F7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->frames_shown() > 0; }, WAIT_MS)) << Status();
  EXPECT_TRUE(window_->screen()->frame()->info.forced);
}

TEST_F(WindowTest, AVanishedInstrumentShowsABannerAndTheViewResumes) {
  Open(SineKnobs());
  StopSimulator();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Banner().isEmpty(); }, WAIT_MS));
  const uint64_t frames = window_->frames_shown();
  // The window keeps working: a knob still turns, and is applied later.
  Tick(Find<QCheckBox>("ch4_on"));
  EXPECT_FALSE(window_->knobs().channel[3].on);
  EXPECT_FALSE(window_->StatusText().contains("usb:0")) << Status();

  ASSERT_TRUE(StartSimulator());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Banner().isEmpty(); }, WAIT_MS)) << Status();
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return !(f.info.channel_mask & 8); })) << Status();
  EXPECT_GT(window_->frames_shown(), frames);
  EXPECT_EQ(Count(Grab(), CH[3], Grab().rect()), 0) << "the knob turned while it was gone holds";
}

TEST_F(WindowTest, CursorsAndMeasurements) {
  Open(SineKnobs());
  Tick(Find<QCheckBox>("cursors_on"));
  ScopeScreen* screen = window_->screen();
  const ScreenMap m = Map();
  const Cursors c = screen->cursors();
  // Drag t2 to one period (1 ms) after t1.
  const QPoint from(static_cast<int>(std::lround(m.XOfTime(c.t2))), 200);
  const QPoint to(static_cast<int>(std::lround(m.XOfTime(c.t1 + 1e-3))), 200);
  QTest::mousePress(screen, Qt::LeftButton, {}, from);
  QTest::mouseMove(screen, to);
  QTest::mouseRelease(screen, Qt::LeftButton, {}, to);
  const double dt = screen->cursors().t2 - screen->cursors().t1;
  EXPECT_NEAR(dt, 1e-3, 2 * m.seconds_per_div() * DIVISIONS_X / m.width());
  const QString readout = Find<QLabel>("cursor_readout")->text();
  EXPECT_TRUE(readout.contains(QString::fromStdString("1/Δt " + FormatSi(1 / dt, "Hz"))))
      << readout.toStdString();

  QTableWidget* table = Find<QTableWidget>("measurements");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !table->item(0, 0)->text().isEmpty(); }, WAIT_MS));
  EXPECT_TRUE(table->item(0, 0)->text().endsWith("kHz")) << table->item(0, 0)->text().toStdString();
  bool ok = false;
  const double vpp = table->item(2, 0)->text().section(' ', 0, 0).toDouble(&ok);
  EXPECT_TRUE(ok && std::fabs(vpp - 4) < 0.4) << "Vpp of the 2 V sine: "
                                              << table->item(2, 0)->text().toStdString();
}

TEST_F(WindowTest, OverRangeIsShown) {
  Knobs k = SineKnobs();
  const double smallest = 0.01;
  k.channel[0].volts_per_div = smallest;  // the 2 V sine runs off the converter's ends
  Open(k);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.info.over_range_mask & 1; })) << Status();
  QTableWidget* table = Find<QTableWidget>("measurements");
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->item(2, 0)->text().startsWith('>'); }, WAIT_MS))
      << table->item(2, 0)->text().toStdString();
}

TEST_F(WindowTest, SettingsAreKeptBetweenRuns) {
  Knobs k = SineKnobs();
  Open(k);
  Tick(Find<QCheckBox>("ch2_on"));
  QComboBox* sweep = Find<QComboBox>("sweep");
  sweep->setFocus();
  QTest::keyClick(sweep, Qt::Key_Down);
  ASSERT_EQ(window_->knobs().sweep, KV_SWEEP_NORMAL);
  window_->close();
  window_.reset();

  Knobs defaults;
  QSettings s = Settings();
  const Knobs kept = LoadKnobs(s, defaults);
  EXPECT_FALSE(kept.channel[1].on);
  EXPECT_EQ(kept.sweep, KV_SWEEP_NORMAL);
  window_ = std::make_unique<MainWindow>("usb:0");
  EXPECT_FALSE(Find<QCheckBox>("ch2_on")->isChecked());
  EXPECT_EQ(Find<QComboBox>("sweep")->currentIndex(), KV_SWEEP_NORMAL);
}

TEST_F(WindowTest, SavesTheShownRecordAndTheScreen) {
  Open(SineKnobs());
  QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
  QSignalSpy saved(window_.get(), &MainWindow::SaveFinished);
  const char* const names[] = {"shown.csv", "shown.npy", "shown.wav", "shown.json", "shown.sr"};
  for (const char* name : names) {
    const QString path = dir_->filePath(name);
    window_->SaveRecordTo(path);
    ASSERT_TRUE(saved.wait(WAIT_MS)) << name;
    EXPECT_TRUE(saved.takeFirst().at(0).toBool()) << name;
    EXPECT_GT(QFileInfo(path).size(), 1000) << name;
  }
  window_->SaveRecordTo(dir_->filePath("shown.txt"));
  ASSERT_FALSE(saved.isEmpty());
  EXPECT_FALSE(saved.takeFirst().at(0).toBool()) << "an unknown extension is refused";

  const QString png = dir_->filePath("screen.png");
  ASSERT_TRUE(window_->SaveScreenTo(png));
  const QImage image(png);
  EXPECT_EQ(image.size(), window_->screen()->size());
  EXPECT_GT(Count(image, CH[0], image.rect()), 0);
}

TEST_F(WindowTest, GeneratorPlaysAndReportsTheFrequency) {
  Open(SineKnobs());
  window_->generator()->SetRequest({KV_DDS_SINE, 2000, 1, {}});
  QTest::mouseClick(Find<QPushButton>("dds_play"), Qt::LeftButton);
  QLabel* played = Find<QLabel>("dds_played");
  ASSERT_TRUE(QTest::qWaitFor([&] { return played->text().endsWith("Hz"); }, WAIT_MS))
      << played->text().toStdString();
  EXPECT_TRUE(played->text().startsWith("2")) << played->text().toStdString();
  // kvsim's channel 4 follows the generator.
  QTableWidget* table = Find<QTableWidget>("measurements");
  EXPECT_TRUE(QTest::qWaitFor([&] { return table->item(0, 3)->text().startsWith("2 kHz"); },
                              WAIT_MS))
      << table->item(0, 3)->text().toStdString();

  QTemporaryDir tables;
  const QString bad = tables.filePath("bad.csv");
  QFile file(bad);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("code\n100\n5000\n");
  file.close();
  window_->generator()->SetRequest({GeneratorRequest::TABLE, 1000, 1, bad});
  QTest::mouseClick(Find<QPushButton>("dds_play"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return played->text().startsWith("Refused"); }, WAIT_MS))
      << played->text().toStdString();
}

TEST_F(WindowTest, RollScrollsAtSlowTimeBases) {
  Knobs k = SineKnobs();
  k.record_length = 10240;
  k.seconds_per_div = 1;  // the slowest time base
  Open(k);
  QCheckBox* roll = Find<QCheckBox>("roll");
  ASSERT_TRUE(roll->isEnabled()) << window_->knobs().seconds_per_div << " " << Status();
  Tick(roll);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.strip; })) << Status();
  const uint64_t first = window_->screen()->frame()->codes[0].size();
  ASSERT_TRUE(WaitForFrame([&](const Frame& f) { return f.strip && f.codes[0].size() > first; }))
      << "the strip grows as samples arrive";
  EXPECT_TRUE(window_->StatusText().contains("roll")) << Status();
  Tick(roll);
  EXPECT_TRUE(WaitForFrame([](const Frame& f) { return !f.strip; })) << Status();
}

}  // namespace
}  // namespace kvview
