// The spectrum pane by its pixels: the trace where the levels are, the
// peak marked, cursors drawn when on, and the level scale of each unit.
#include "view/spectrum_view.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <memory>

#include "tests/view/screen_pixels.h"

namespace kvview {
namespace {

// Paints spectra into an off-screen image and looks for them by colour, and checks the level scale
// picked for a trace by its numbers. Line() builds the input, a flat floor with one raised bin,
// which the tests use as it is or with another unit and peak. SpectrumArea(), LevelScaleOf() and
// XOfFrequency() say where the pixels should be. The colours must equal the painter's exactly,
// because CountColour() ignores near matches.
constexpr int WIDTH = 1001, HEIGHT = 300;
const QColor TRACE(120, 200, 255), PEAK(255, 140, 0), CURSOR(230, 230, 230);

class SpectrumViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt keeps references to argc and argv for as long as the application object lives, hence
    // static storage.
    static int argc = 1;
    static char name[] = "kvview_spectrum_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  // 1000 bins of 100 Hz at -90 dBV, one line of -10 dBV at 25 kHz.
  static SpectrumTrace Line() {
    SpectrumTrace t;
    t.bin_hz = 100;
    t.levels.assign(1000, -90);
    t.levels[250] = -10;
    t.has_peak = true;
    // The peak is filled in by hand and has to agree with the levels: bin 250 times 100 Hz is 25
    // kHz.
    t.peak = {25000, -10};
    t.averages = 1;
    t.samples = 2000;
    return t;
  }

  static inline std::unique_ptr<QGuiApplication> app_;
};

TEST_F(SpectrumViewTest, TheLineAndItsPeakWhereTheyAre) {
  const SpectrumTrace t = Line();
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  PaintSpectrum(image, {&t, {}});
  const QRect area = SpectrumArea(image.size());
  const LevelScale scale = LevelScaleOf(t);
  auto row = [&](double level) {
    // Ten divisions share the height. With the top at 10 dBV and 12 dB a division, -10 dBV lies 20
    // / 12 = 1.67 divisions down and -90 dBV 8.33.
    return area.top() + static_cast<int>(std::lround((scale.top - level) / scale.per_div * (area.height() - 1) / 10));
  };
  const int x = static_cast<int>(std::lround(XOfFrequency(t, area, 25000)));
  EXPECT_NEAR(FrequencyOfX(t, area, x), 25000, t.bin_hz);
  EXPECT_GT(CountColour(image, TRACE, QRect(x - 1, row(-10) - 1, 3, 3)), 0) << "the line's top";
  EXPECT_GT(CountColour(image, TRACE, QRect(100, row(-90) - 1, 1, 3)), 0) << "the floor elsewhere";
  EXPECT_EQ(CountColour(image, TRACE, QRect(100, area.top(), 1, row(-90) - 3 - area.top())), 0);
  EXPECT_GT(CountColour(image, PEAK, QRect(x - 8, row(-10) - 16, 17, 16)), 0) << "the peak marker above it";
  EXPECT_EQ(CountColour(image, CURSOR, area), 0) << "cursors off";

  PaintSpectrum(image, {&t, {true, 10000, 40000}});
  for (double hz : {10000.0, 40000.0}) {
    const int cx = static_cast<int>(std::lround(XOfFrequency(t, area, hz)));
    // A third of the height is enough, so a cursor line with gaps passes too.
    EXPECT_GT(CountColour(image, CURSOR, QRect(cx, area.top(), 1, area.height())), area.height() / 3) << hz;
  }
  // The image still holds the previous picture, so this also shows that painting covers the old
  // trace.
  PaintSpectrum(image, {nullptr, {true, 10000, 40000}});
  EXPECT_EQ(CountColour(image, TRACE, area), 0) << "no spectrum, no trace";
}

TEST_F(SpectrumViewTest, LevelScalesFollowTheUnit) {
  SpectrumTrace t = Line();
  struct Case {
    int unit;
    double peak, top, per_div;
  } cases[] = {{KV_LEVEL_DBV, -10, 10, 12}, {KV_LEVEL_DBM_50, 3, 20, 12},
               {KV_LEVEL_VRMS, 1.41, 2, 0.2}, {KV_LEVEL_VRMS, 0.03, 0.05, 0.005}};
  // Ten divisions of 12 dB span 120 dB below the top, while the volt scales reach down to zero: 10
  // * 0.2 = 2 and 10 * 0.005 = 0.05.
  for (const Case& c : cases) {
    t.unit = c.unit;
    t.peak.level = c.peak;
    const LevelScale s = LevelScaleOf(t);
    EXPECT_DOUBLE_EQ(s.top, c.top) << c.unit << " " << c.peak;
    EXPECT_DOUBLE_EQ(s.per_div, c.per_div) << c.unit << " " << c.peak;
  }
}

}  // namespace
}  // namespace kvview
