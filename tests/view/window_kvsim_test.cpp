// The real window under Xvfb against kvsim: knobs moved with Qt's test
// events, the screen grabbed from the display and checked by its pixels,
// run/stop/single, kvsim stopped and started while the window runs, zoom,
// XY, setups, the history and the banner with no instrument.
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
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

#include "view/main_window.h"
#include "view/screen_map.h"
#include "tests/view/screen_pixels.h"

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
    // Channel 2 a sine too, at twice channel 1's frequency, for XY.
    simulator_->start(KVSIM_PROGRAM, {"--dir", Devices(), "--port", "0", "--ch2", "sine:2000:1"});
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
    return CountColour(image, colour, where);
  }

  ScreenMap Map() const {
    const QRect area = TraceArea(window_->screen()->size());
    const Knobs& k = window_->knobs();
    return ScreenMap(area.width(), area.height(), k.seconds_per_div, k.trigger_position / 100);
  }

  void Wheel(int notches, QPoint at) {
    ScopeScreen* s = window_->screen();
    QWheelEvent event(at, s->mapToGlobal(at), {}, QPoint(0, notches * 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &event);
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

// kvsim's channel 1 is a 1 kHz sine of 2 V peak: at 250 us/div one period
// spans four divisions.
Knobs SineKnobs() {
  Knobs k;
  k.seconds_per_div = 250e-6;  // 2.5 periods of the 1 kHz sine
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

TEST_F(WindowTest, ZoomShowsFewerPeriodsAndIsKeptAcrossCaptures) {
  Knobs k = SineKnobs();
  k.seconds_per_div = 1e-3;  // ten periods of the 1 kHz sine
  Open(k);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return !f.info.forced; })) << Status();
  ScopeScreen* screen = window_->screen();
  const QRect bands = LayoutOf(screen->size()).time;
  const QImage whole = Grab();
  EXPECT_NEAR(RisingCrossings(whole, CH[0], 6), 10, 1);

  Wheel(4, TraceArea(screen->size()).center());  // 1.25^4: about 2.4 times
  EXPECT_NEAR(window_->view().zoom.Span(), std::pow(1.25, -4), 1e-9);
  ASSERT_TRUE(WaitForFrame([](const Frame&) { return true; })) << Status();
  const QImage zoomed = Grab();
  EXPECT_NEAR(RisingCrossings(zoomed, CH[0], 6), 4, 1) << "fewer periods on the screen";
  EXPECT_NEAR(screen->Map().seconds_per_div(),
              screen->frame()->info.seconds_per_div * std::pow(1.25, -4), 1e-12);
  EXPECT_FALSE(zoomed.copy(bands) == whole.copy(bands)) << "the time labels changed";
  const Zoom kept = window_->view().zoom;
  ASSERT_TRUE(WaitForFrame([](const Frame&) { return true; })) << Status();
  EXPECT_EQ(window_->view().zoom, kept) << "the zoom stays as records arrive";

  // A rectangle over the middle half, then the overview strip, then Home.
  const QRect area = TraceArea(screen->size());
  const int y = area.center().y() + 40;
  const QPoint from(area.left() + area.width() / 4, y), to(area.left() + area.width() * 3 / 4, y);
  QTest::mousePress(screen, Qt::LeftButton, {}, from);
  QTest::mouseMove(screen, to);
  QTest::mouseRelease(screen, Qt::LeftButton, {}, to);
  EXPECT_NEAR(window_->view().zoom.Span(), kept.Span() / 2, 0.01 * kept.Span());
  const QRect strip = LayoutOf(screen->size()).overview;
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(strip.left() + strip.width() / 5, strip.center().y()));
  EXPECT_NEAR((window_->view().zoom.from + window_->view().zoom.to) / 2, 0.2, 0.01);
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_Home);
  EXPECT_TRUE(window_->view().zoom.Whole());
}

TEST_F(WindowTest, XyOfTwoSinesDrawsAClosedCurve) {
  Open(SineKnobs());
  window_->SetXy({true, 0, 1});
  ASSERT_TRUE(WaitForFrame([](const Frame&) { return true; })) << Status();
  const QImage image = Grab();
  const QRect area = TraceArea(image.size());
  // Channel 1 (2 V) across and channel 2 (1 V) up at 1 V/div: a figure
  // two divisions either side of the centre and one above and below.
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) == CH[1]) box |= QRect(x, y, 1, 1);
    }
  }
  const double px = area.width() / double(DIVISIONS_X), py = area.height() / double(DIVISIONS_Y);
  EXPECT_NEAR(box.width(), 4 * px, 0.3 * px);
  EXPECT_NEAR(box.height(), 2 * py, 0.3 * py);
  EXPECT_NEAR(box.center().x(), area.center().x(), 0.2 * px);
  // Closed: every band of columns of the figure but its ends is crossed
  // twice or more (codes are steps, so the dots of one pass lie apart:
  // rows closer than a few pixels belong to the same pass).
  constexpr int BAND = 4, SAME_PASS = 8;
  int crossed_twice = 0;
  for (int x = box.left() + BAND; x <= box.right() - 2 * BAND; x += BAND) {
    int runs = 0, last = -SAME_PASS - 1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      if (Count(image, CH[1], QRect(x, y, BAND, 1)) == 0) continue;
      runs += y - last > SAME_PASS;
      last = y;
    }
    crossed_twice += runs >= 2;
  }
  EXPECT_GT(crossed_twice, (box.width() / BAND - 3) * 8 / 10);
  EXPECT_EQ(Count(image, CH[0], area), 0) << "no time traces in XY";
}

TEST_F(WindowTest, ASetupSavedAndRecalledRestoresEveryKnob) {
  Knobs k = SineKnobs();
  k.channel[1].on = false;
  k.channel[2].volts_per_div = 0.5;
  k.trigger_source = 2;
  k.trigger_level_v = 0.25;
  k.trigger_position = 30;
  k.sweep = KV_SWEEP_NORMAL;
  Open(k);
  window_->SetZoom({0.25, 0.5});
  window_->SetXy({false, 2, 0});
  const Knobs saved = window_->knobs();
  const QString path = dir_->filePath("bench setup.ini");
  ASSERT_TRUE(window_->SaveSetupTo(path));

  Knobs other = SineKnobs();
  other.channel[3].on = false;
  Open(other);
  ASSERT_NE(window_->knobs(), saved);
  ASSERT_TRUE(window_->RecallSetup(path));
  EXPECT_EQ(window_->knobs(), saved);
  EXPECT_EQ(window_->view().zoom, (Zoom{0.25, 0.5}));
  EXPECT_EQ(window_->view().xy, (XyView{false, 2, 0}));
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.info.channel_mask == 0b1101; })) << Status();
  EXPECT_EQ(window_->knobs(), saved) << "the instrument took them as they were";
  EXPECT_FALSE(window_->RecallSetup(dir_->filePath("none.ini")));

  // The same from the command line, over other kept settings.
  window_.reset();
  {
    QSettings s = Settings();
    StoreKnobs(s, other);
  }
  window_ = std::make_unique<MainWindow>(StartOptions{"usb:0", Zoom{0.1, 0.2}, {}, path, {}, {}, {}});
  EXPECT_EQ(window_->knobs(), saved);
  EXPECT_EQ(window_->view().zoom, (Zoom{0.1, 0.2})) << "--zoom over the setup's";
}

TEST_F(WindowTest, HistoryStepsBackAndRunReturnsToLive) {
  Open(SineKnobs());
  ASSERT_TRUE(WaitForFrame([&](const Frame&) { return window_->history().size() >= 4; })) << Status();
  window_->StepHistory(2);
  EXPECT_EQ(window_->acquisition()->Mode(), RunMode::STOPPED) << "stepping back stops";
  EXPECT_EQ(window_->history().position(), 2u);
  EXPECT_TRUE(window_->StatusText().contains("history: record -2")) << Status();
  const Frame* looked_at = window_->screen()->frame().get();
  QTest::qWait(600);  // a record under way may still arrive: it goes to the history only
  EXPECT_EQ(window_->screen()->frame().get(), looked_at);
  const size_t back = window_->history().position();
  QTest::keyClick(window_.get(), Qt::Key_PageDown);
  EXPECT_EQ(window_->history().position(), back - 1) << "one record forward";
  EXPECT_NE(window_->screen()->frame().get(), looked_at);
  QTest::mouseClick(Find<QPushButton>("run"), Qt::LeftButton);
  EXPECT_EQ(window_->history().position(), 0u);
  EXPECT_TRUE(WaitForFrame([&](const Frame&) { return window_->screen()->frame().get() != looked_at; }));
}

TEST_F(WindowTest, MeasuresOnlyWhileTheMeasurementsShow) {
  Open(SineKnobs());
  auto* side = Find<QTabWidget>("side");
  side->setCurrentIndex(1);  // the generator
  ASSERT_TRUE(WaitForFrame([](const Frame& f) {
    return std::none_of(f.measured.ok.begin(), f.measured.ok.end(), [](bool ok) { return ok; });
  })) << "records are not measured while nobody looks";
  side->setCurrentIndex(0);
  EXPECT_TRUE(WaitForFrame([](const Frame& f) { return f.measured.ok[0]; }));
  EXPECT_TRUE(Find<QTableWidget>("measurements")->item(0, 0)->text().endsWith("Hz"));
}

TEST_F(WindowTest, MeasurementValuesFitTheirColumns) {
  Open(SineKnobs());
  QTableWidget* table = Find<QTableWidget>("measurements");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !table->item(8, 3)->text().isEmpty(); }, WAIT_MS));
  for (int r = 0; r < table->rowCount(); ++r) {
    for (int c = 0; c < table->columnCount(); ++c) {
      const QString text = table->item(r, c)->text();
      EXPECT_LE(table->fontMetrics().horizontalAdvance(text), table->columnWidth(c))
          << text.toStdString() << " in a column " << table->columnWidth(c) << " wide";
    }
  }
}

TEST_F(WindowTest, NoInstrumentBannerSaysHowToGetOne) {
  QTemporaryDir empty;
  qputenv("KV_DEVICE_DIR", empty.path().toLocal8Bit());
  window_ = std::make_unique<MainWindow>("");
  window_->show();
  const bool shown = QTest::qWaitFor([&] { return !window_->Banner().isEmpty(); }, WAIT_MS);
  const QString banner = window_->Banner();
  window_.reset();
  qputenv("KV_DEVICE_DIR", Devices().toLocal8Bit());
  ASSERT_TRUE(shown);
  EXPECT_TRUE(banner.contains("No instrument found")) << banner.toStdString();
  EXPECT_TRUE(banner.contains("kvsim")) << banner.toStdString();
  EXPECT_TRUE(banner.contains(empty.path())) << "names the device folder: " << banner.toStdString();
}

TEST_F(WindowTest, SpectrumPaneShowsTheSineAtOneKilohertz) {
  Knobs k = SineKnobs();
  k.seconds_per_div = 10e-3;  // a fine frequency resolution: about 10 Hz a bin
  Open(k);
  AnalysisKnobs a;
  a.spectrum_on = true;
  a.spectrum_source = 0;
  a.window = KV_WINDOW_FLATTOP;  // levels true between bins
  window_->SetAnalysis(a);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.spectrum != nullptr; })) << Status();
  const SpectrumTrace& s = *window_->screen()->frame()->spectrum;
  ASSERT_TRUE(s.has_peak);
  EXPECT_NEAR(s.peak.frequency_hz, 1000, s.bin_hz) << "kvsim's sine is the highest peak";
  EXPECT_NEAR(s.peak.level, 20 * std::log10(2 / std::sqrt(2.0)), 0.3) << "2 V peak: +3 dBV";
  EXPECT_TRUE(window_->spectrum()->isVisible());
  EXPECT_EQ(window_->spectrum()->spectrum().get(), &s) << "the pane draws the frame's spectrum";
  QLabel* peak = Find<QLabel>("spectrum_peak");
  EXPECT_TRUE(peak->text().endsWith(QString::fromStdString(" at " + FormatSi(s.peak.frequency_hz, "Hz"))))
      << "the peak readout names the pane's peak: " << peak->text().toStdString();
  a.spectrum_on = false;
  window_->SetAnalysis(a);
  EXPECT_FALSE(window_->spectrum()->isVisible());
  EXPECT_TRUE(WaitForFrame([](const Frame& f) { return f.spectrum == nullptr; }));
}

TEST_F(WindowTest, MathOfAChannelLessItselfIsFlatAtZero) {
  Open(SineKnobs());
  AnalysisKnobs a;
  ASSERT_TRUE(ParseMath("CH1-CH1", &a));
  window_->SetAnalysis(a);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.math != nullptr; })) << Status();
  const MathTrace& m = *window_->screen()->frame()->math;
  const ChannelScale scale = ChannelScale::Of(m.info, 0);
  for (uint16_t code : m.codes) ASSERT_EQ(scale.DivisionsOfCode(code), scale.DivisionsOfVolts(0));
  const QImage image = Grab();
  const QRect area = TraceArea(image.size());
  const int zero = static_cast<int>(std::lround(Map().YOfDivisions(scale.DivisionsOfVolts(0))));
  EXPECT_GT(CountColour(image, MathColour(), QRect(area.left(), zero - 1, area.width(), 3)), area.width() / 2);
  EXPECT_EQ(CountColour(image, MathColour(), QRect(area.left() + 40, area.top(), area.width() - 40, zero - 3)), 0)
      << "nothing of it off the 0 V line";
}

TEST_F(WindowTest, TimePerDivisionProbeAndAveragingAreKnobs) {
  Open(SineKnobs());
  // 1 ms/div from the list: exactly that, the layer choosing rate and length.
  QComboBox* tdiv = Find<QComboBox>("time_per_div");
  const int one_ms = tdiv->findText("1 ms");
  ASSERT_GE(one_ms, 0);
  tdiv->setCurrentIndex(one_ms);
  emit tdiv->activated(one_ms);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.info.seconds_per_div == 1e-3; })) << Status();
  EXPECT_EQ(window_->knobs().seconds_per_div, 1e-3);
  EXPECT_DOUBLE_EQ(window_->screen()->frame()->info.length / window_->screen()->frame()->info.sample_rate_hz,
                   10e-3)
      << "ten divisions are the time asked";

  // A x10 probe on channel 1: the screen keeps its look, the volts are at the tip.
  QComboBox* probe = Find<QComboBox>("ch1_probe");
  const int x10 = probe->findData(10.0);
  ASSERT_GE(x10, 0);
  probe->setCurrentIndex(x10);
  emit probe->activated(x10);
  EXPECT_EQ(window_->knobs().channel[0].volts_per_div, 10) << "1 V/div at the input is 10 V/div at the tip";
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.info.probe[0] == 10 && f.measured.ok[0]; })) << Status();
  EXPECT_NEAR(window_->screen()->frame()->measured.values[0].vpp, 40, 4) << "the 4 V sine at a x10 probe";

  QSpinBox* averages = Find<QSpinBox>("averages");
  averages->setValue(4);
  EXPECT_EQ(window_->knobs().averages, 4u);
  EXPECT_TRUE(WaitForFrame([](const Frame& f) { return f.info.averages == 4; })) << Status();
}

TEST_F(WindowTest, AutosetFindsTheSignalsFromAnySettings) {
  Knobs k = SineKnobs();
  k.channel[0].volts_per_div = 0.01;  // far off: the sine runs off the screen
  k.seconds_per_div = 1;
  Open(k);
  QTest::mouseClick(Find<QPushButton>("autoset"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->statusBar()->currentMessage().startsWith("Autoset: CH"); },
                              WAIT_MS))
      << window_->statusBar()->currentMessage().toStdString();
  const Knobs& chosen = window_->knobs();
  EXPECT_GE(chosen.channel[0].volts_per_div, 0.5) << "4 V of sine over 4 to 8 divisions";
  EXPECT_LE(chosen.channel[0].volts_per_div, 1);
  EXPECT_LT(chosen.seconds_per_div, 1e-2) << "a few periods of a kHz signal";
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return !f.info.forced; })) << Status();
  EXPECT_FALSE(window_->screen()->frame()->info.over_range_mask & 1);
}

TEST_F(WindowTest, StatisticsCountUpWithEachCaptureAndReset) {
  Open(SineKnobs());
  Tick(Find<QCheckBox>("statistics_on"));
  QTableWidget* stats = Find<QTableWidget>("statistics");
  EXPECT_TRUE(stats->isVisible());
  auto count = [&] { return stats->item(0, 0)->text().toInt(); };  // frequency, count
  ASSERT_TRUE(QTest::qWaitFor([&] { return count() >= 3; }, WAIT_MS)) << Status();
  const int before = count();
  ASSERT_TRUE(QTest::qWaitFor([&] { return count() > before; }, WAIT_MS)) << "a capture more, a count more";
  EXPECT_TRUE(stats->item(0, 1)->text().endsWith("kHz")) << stats->item(0, 1)->text().toStdString();
  EXPECT_EQ(stats->item(0, 4)->text().isEmpty(), false) << "sigma";
  ASSERT_TRUE(QTest::qWaitFor([&] { return count() >= 15; }, WAIT_MS));
  QTest::mouseClick(Find<QPushButton>("statistics_reset"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return count() >= 1 && count() < 10; }, WAIT_MS)) << count();
}

TEST_F(WindowTest, AReferenceFromASavedFileStaysWhileLiveTracesMove) {
  Open(SineKnobs());
  QSignalSpy saved(window_.get(), &MainWindow::SaveFinished);
  const QString path = dir_->filePath("reference.csv");
  window_->SaveRecordTo(path);
  ASSERT_TRUE(saved.wait(WAIT_MS));
  ASSERT_TRUE(saved.takeFirst().at(0).toBool());
  // Channel 1 moved two divisions up: the reference keeps where it was.
  Knobs k = window_->knobs();
  ASSERT_TRUE(window_->OpenReference(path)) << window_->statusBar()->currentMessage().toStdString();
  const std::shared_ptr<const Frame> reference = window_->screen()->reference();
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->info.length, window_->screen()->frame()->info.length);
  k.channel[0].offset_v = 2;
  window_->controls()->SetKnobs(k);
  emit window_->controls()->KnobsEdited(k);
  ASSERT_TRUE(WaitForFrame([](const Frame& f) { return f.info.offset_v[0] == 2; })) << Status();
  EXPECT_EQ(window_->screen()->reference(), reference) << "the reference stays";
  const QImage image = Grab();
  const QRect area = TraceArea(image.size());
  EXPECT_GT(CountColour(image, QColor(ReferenceColour(0).rgb()), area), area.width() / 4);
  EXPECT_GT(Count(image, CH[0], area), area.width() / 4);
  EXPECT_GT(Count(image, CH[0], Around(0, 2)), 0) << "the live trace crosses 2 div up now";
  EXPECT_GT(CountColour(image, QColor(ReferenceColour(0).rgb()), Around(250e-6, 2, 4)), 0)
      << "the reference's peak where it was saved";

  QFile bad(dir_->filePath("bad.csv"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("time_s,CH1_V\n0,x\n");
  bad.close();
  EXPECT_FALSE(window_->OpenReference(bad.fileName()));
  EXPECT_TRUE(window_->statusBar()->currentMessage().contains("bad.csv")) << window_->statusBar()->currentMessage().toStdString();
  EXPECT_EQ(window_->screen()->reference(), reference) << "a refused file leaves the reference";
}

TEST_F(WindowTest, AStoppedRecordIsAnalysedAgainForTheViewAsItIsNow) {
  Open(SineKnobs());
  window_->SetZoom({0.25, 0.5});
  QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
  QTest::qWait(600);  // a record under way when Stop came may still arrive
  const uint64_t length = window_->screen()->frame()->info.length;
  AnalysisKnobs a;
  ASSERT_TRUE(ParseMath("CH1-CH2", &a));
  window_->SetAnalysis(a);
  ASSERT_TRUE(window_->screen()->frame()->math) << "math on while stopped: at once, no record needed";
  EXPECT_EQ(window_->screen()->frame()->math->codes.size(), ShownSamples({0.25, 0.5}, length).last -
                                                                 ShownSamples({0.25, 0.5}, length).first);
  window_->SetZoom({});
  ASSERT_TRUE(window_->screen()->frame()->math);
  EXPECT_EQ(window_->screen()->frame()->math->codes.size(), length) << "zoomed out: the math over all of it";
  EXPECT_TRUE(window_->screen()->frame()->measured.ok[0]) << "and measured over all of it";
}

}  // namespace
}  // namespace kvview
