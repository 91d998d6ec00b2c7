// The painted screen, checked by its pixels: where a trace must cross, that
// a channel switched off leaves no pixel of its colour, where the markers sit.
#include "view/screen_painter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <memory>

#include "view/screen_map.h"

namespace kvview {
namespace {

constexpr int WIDTH = 800, HEIGHT = 400 + LABEL_BAND;
constexpr uint64_t LENGTH = 100'000;
constexpr double RATE = 1e6;
constexpr double MIDSCALE = 128, CODES_PER_DIV = 25;

class ScreenPainterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kvview_paint_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  // A record that fills the screen: channel 1 a sine rising through the
  // centre line at the trigger, channel 2 flat `level_div` divisions up,
  // channel 3 absent, channel 4 a square.
  static Frame MakeFrame(double level_div) {
    Frame f;
    f.info.size = sizeof f.info;
    f.info.length = LENGTH;
    f.info.sample_rate_hz = RATE;
    f.info.seconds_per_div = LENGTH / RATE / DIVISIONS_X;
    f.info.trigger_index = LENGTH / 2.0;
    f.info.midscale_code = MIDSCALE;
    f.info.codes_per_div = CODES_PER_DIV;
    f.info.channel_mask = 0b1011;
    for (int c = 0; c < KV_CHANNELS; ++c) f.info.volts_per_div[c] = 1;
    for (int c : {0, 1, 3}) f.codes[c].resize(LENGTH);
    for (uint64_t i = 0; i < LENGTH; ++i) {
      const double phase = 2 * M_PI * 5 * (i - f.info.trigger_index) / LENGTH;
      f.codes[0][i] = static_cast<uint16_t>(std::lround(MIDSCALE + 75 * std::sin(phase)));
      f.codes[1][i] = static_cast<uint16_t>(MIDSCALE + level_div * CODES_PER_DIV);
      f.codes[3][i] = static_cast<uint16_t>(MIDSCALE + (std::sin(phase) > 0 ? -75 : -50));
    }
    return f;
  }

  static Knobs KnobsFor(const Frame& f) {
    Knobs k;
    k.seconds_per_div = f.info.seconds_per_div;
    k.channel[2].on = false;
    return k;
  }

  static ScreenContent Content(const Frame* frame, const Knobs& knobs) {
    ScreenContent content;
    content.frame = frame;
    content.knobs = knobs;
    return content;
  }

  static int Count(const QImage& image, QColor colour, QRect where) {
    int n = 0;
    for (int y = where.top(); y <= where.bottom(); ++y) {
      for (int x = where.left(); x <= where.right(); ++x) n += image.pixelColor(x, y) == colour;
    }
    return n;
  }

  static inline std::unique_ptr<QGuiApplication> app_;
};

TEST_F(ScreenPainterTest, TracesWhereTheSamplesAre) {
  const Frame frame = MakeFrame(2);
  ScreenContent content;
  content.frame = &frame;
  content.knobs = KnobsFor(frame);
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  ScreenPainter painter;
  painter.Paint(image, content);
  const QRect area = TraceArea(image.size());
  const ScreenMap map(area.width(), area.height(), frame.info.seconds_per_div, 0.5);

  const int trigger_x = static_cast<int>(map.XOfTime(0));
  const int centre_y = static_cast<int>(map.YOfDivisions(0));
  EXPECT_EQ(image.pixelColor(trigger_x, centre_y), ChannelColour(0))
      << "channel 1 crosses the centre line at the trigger";
  // A quarter period later the sine is at its top: 3 divisions up.
  const int peak_x = static_cast<int>(map.XOfTime(frame.info.seconds_per_div * DIVISIONS_X / 20));
  const int peak_y = static_cast<int>(std::lround(map.YOfDivisions(75 / CODES_PER_DIV)));
  EXPECT_GT(Count(image, ChannelColour(0), QRect(peak_x - 2, peak_y - 1, 5, 3)), 0);
  EXPECT_EQ(Count(image, ChannelColour(0), QRect(peak_x - 2, area.top(), 5, peak_y - 3)), 0)
      << "nothing of channel 1 above its peak";

  const int flat_y = static_cast<int>(std::lround(map.YOfDivisions(2)));
  EXPECT_EQ(image.pixelColor(10, flat_y), ChannelColour(1));
  EXPECT_EQ(Count(image, ChannelColour(2), image.rect()), 0) << "channel 3 is off";
  EXPECT_GT(Count(image, ChannelColour(3), area), area.width()) << "the square's edges are drawn";
}

TEST_F(ScreenPainterTest, ASwitchedOffChannelLeavesNoPixel) {
  const Frame frame = MakeFrame(1);
  Knobs knobs = KnobsFor(frame);
  ScreenPainter painter;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  for (int off = 0; off < KV_CHANNELS; ++off) {
    Knobs k = knobs;
    k.channel[off].on = false;
    painter.Paint(image, Content(&frame, k));
    EXPECT_EQ(Count(image, ChannelColour(off), image.rect()), 0) << "channel " << off + 1;
  }
}

TEST_F(ScreenPainterTest, TriggerMarkersFollowTheKnobs) {
  const Frame frame = MakeFrame(2);
  ScreenPainter painter;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  struct Case {
    int source;
    double level_v, offset_v, volts_per_div, position, expected_div;
  } cases[] = {{0, 1, 0, 1, 50, 1}, {1, -0.5, 0, 0.25, 20, -2}, {3, 0.5, 0.5, 0.5, 80, 2}};
  for (const Case& c : cases) {
    Knobs k = KnobsFor(frame);
    k.trigger_source = c.source;
    k.trigger_level_v = c.level_v;
    k.trigger_position = c.position;
    k.channel[c.source].offset_v = c.offset_v;
    k.channel[c.source].volts_per_div = c.volts_per_div;
    painter.Paint(image, Content(nullptr, k));
    const QRect area = TraceArea(image.size());
    const ScreenMap map(area.width(), area.height(), k.seconds_per_div, c.position / 100);
    const int y = static_cast<int>(std::lround(map.YOfDivisions(c.expected_div)));
    EXPECT_EQ(image.pixelColor(area.right() - 2, y), TriggerColour()) << "level, case " << c.source;
    EXPECT_NE(image.pixelColor(area.right() - 2, y + 10), TriggerColour());
    const int x = static_cast<int>(std::lround(map.XOfTime(0)));
    EXPECT_EQ(image.pixelColor(x, area.top() + 2), TriggerColour()) << "position " << c.position;
    EXPECT_NE(image.pixelColor(x + 12, area.top() + 2), TriggerColour());
  }
}

}  // namespace
}  // namespace kvview
