// The painted screen, checked by its pixels: where a trace must cross, that
// a channel switched off leaves no pixel of its colour, where the markers
// sit, zoom down to single samples, XY, the overview strip, and that a
// repaint over an earlier screen leaves nothing of it behind.
#include "view/screen_painter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <memory>

#include "view/screen_map.h"
#include "view/trace_painter.h"
#include "tests/view/screen_pixels.h"

namespace kvview {
namespace {

constexpr int WIDTH = 800, HEIGHT = 400 + TIME_BAND + OVERVIEW_BAND + LABEL_BAND;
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
    return CountColour(image, colour, where);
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

TEST_F(ScreenPainterTest, ZoomShowsFewerPeriodsAndThenSingleSamples) {
  const Frame frame = MakeFrame(2);
  ScreenPainter painter;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  struct Case {
    Zoom zoom;
    int periods;
  } cases[] = {{{0, 1}, 5}, {{0.3, 0.7}, 2}, {{0.5, 0.8}, 1}};
  for (const Case& c : cases) {
    ScreenContent content = Content(&frame, KnobsFor(frame));
    content.zoom = c.zoom;
    painter.Paint(image, content);
    EXPECT_NEAR(RisingCrossings(image, ChannelColour(0), 4), c.periods, 1) << c.zoom.from << ":" << c.zoom.to;
    const QRect area = TraceArea(image.size());
    const ScreenMap map = ShownMap(area, content);
    EXPECT_NEAR(map.seconds_per_div(), frame.info.seconds_per_div * c.zoom.Span(), 1e-15);
    if (c.zoom.from < 0.5 && c.zoom.to > 0.5) {
      EXPECT_EQ(image.pixelColor(static_cast<int>(map.XOfTime(0)), static_cast<int>(map.YOfDivisions(0))),
                ChannelColour(0))
          << "the sine still rises through the centre at the trigger";
    }
  }

  // Twenty samples across: each sits at its own place, joined by straight lines.
  ScreenContent content = Content(&frame, KnobsFor(frame));
  const uint64_t first = LENGTH / 2 + 1000;
  content.zoom = {static_cast<double>(first) / LENGTH, static_cast<double>(first + 20) / LENGTH};
  painter.Paint(image, content);
  const QRect area = TraceArea(image.size());
  const ScreenMap map = ShownMap(area, content);
  const ChannelScale scale = ChannelScale::Of(frame.info, 1);
  for (uint64_t i = first; i < first + 20; ++i) {
    const double t = (i - frame.info.trigger_index) / RATE;
    const int x = static_cast<int>(std::lround(map.XOfTime(t)));
    const int y = static_cast<int>(std::lround(map.YOfDivisions(scale.DivisionsOfCode(frame.codes[1][i]))));
    EXPECT_EQ(image.pixelColor(x, y), ChannelColour(1)) << "sample " << i;
    const int between = static_cast<int>(std::lround(map.XOfTime(t + 0.5 / RATE)));
    EXPECT_EQ(image.pixelColor(between, y), ChannelColour(1)) << "the flat line between samples";
  }
  const double pixels_per_sample = map.XOfTime(1 / RATE) - map.XOfTime(0);
  ASSERT_GE(pixels_per_sample, SAMPLE_DOT_PIXELS);
  const int x = static_cast<int>(std::lround(map.XOfTime((first - frame.info.trigger_index) / RATE)));
  const int y = static_cast<int>(std::lround(map.YOfDivisions(2)));
  EXPECT_EQ(image.pixelColor(x, y - 2), ChannelColour(1)) << "a dot marks each sample";
  EXPECT_NE(image.pixelColor(x + static_cast<int>(pixels_per_sample / 2), y - 2), ChannelColour(1));
}

TEST_F(ScreenPainterTest, OverviewMarksTheWindowAndGroundMarkersTheZeroLines) {
  const Frame frame = MakeFrame(2);
  ScreenPainter painter;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  ScreenContent content = Content(&frame, KnobsFor(frame));
  content.zoom = {0.25, 0.5};
  painter.Paint(image, content);
  const ScreenLayout layout = LayoutOf(image.size());
  const QColor frame_colour(255, 255, 255);
  for (double edge : {0.25, 0.5}) {
    const int x = layout.overview.left() + static_cast<int>(std::lround(edge * layout.overview.width()));
    EXPECT_GT(Count(image, frame_colour, QRect(x - 1, layout.overview.top(), 3, layout.overview.height())),
              layout.overview.height() / 2)
        << "the window's edge at " << edge;
  }
  const QColor dimmed(ChannelColour(0).darker(100 * 100 / 60).rgb());
  EXPECT_GT(Count(image, dimmed, layout.overview), 0) << "the whole record dimmed in the strip";

  Knobs k = KnobsFor(frame);
  Frame shifted = frame;
  shifted.info.offset_v[3] = 1;  // channel 4's 0 V line one division up
  painter.Paint(image, Content(&shifted, k));
  const ScreenMap map = ShownMap(layout.trace, Content(&shifted, k));
  for (auto [channel, divisions] : {std::pair{0, 0.0}, {3, 1.0}}) {
    const int y = static_cast<int>(std::lround(map.YOfDivisions(divisions)));
    EXPECT_EQ(image.pixelColor(2, y - 4), ChannelColour(channel)) << "ground of channel " << channel + 1;
  }
  EXPECT_EQ(Count(image, ChannelColour(2), QRect(0, 0, 30, layout.trace.height())), 0)
      << "no marker for a channel that is off";
}

TEST_F(ScreenPainterTest, XyDrawsOneChannelAgainstAnother) {
  // A cosine against a sine of the same frequency: a circle of 3 divisions.
  Frame frame = MakeFrame(0);
  for (uint64_t i = 0; i < LENGTH; ++i) {
    const double phase = 2 * M_PI * 5 * static_cast<double>(i) / LENGTH;
    frame.codes[0][i] = static_cast<uint16_t>(std::lround(MIDSCALE + 75 * std::cos(phase)));
    frame.codes[1][i] = static_cast<uint16_t>(std::lround(MIDSCALE + 75 * std::sin(phase)));
  }
  ScreenContent content = Content(&frame, KnobsFor(frame));
  content.xy = {true, 0, 1};
  ScreenPainter painter;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  painter.Paint(image, content);
  const QRect area = TraceArea(image.size());
  const double px = area.width() / double(DIVISIONS_X), py = area.height() / double(DIVISIONS_Y);
  const QPoint centre = area.center();
  for (int degrees = 0; degrees < 360; degrees += 30) {
    const double a = degrees * M_PI / 180;
    const QPoint on(centre.x() + static_cast<int>(std::lround(3 * px * std::cos(a))),
                    centre.y() - static_cast<int>(std::lround(3 * py * std::sin(a))));
    EXPECT_GT(Count(image, ChannelColour(1), QRect(on - QPoint(2, 2), QSize(5, 5))), 0) << degrees << " degrees";
  }
  EXPECT_EQ(Count(image, ChannelColour(1), QRect(centre - QPoint(40, 40), QSize(81, 81))), 0)
      << "nothing inside the circle";
  EXPECT_EQ(Count(image, ChannelColour(3), area), 0) << "only the XY pair";
}

TEST_F(ScreenPainterTest, AReferenceIsDrawnDimmedBesideTheLiveTraces) {
  const Frame live = MakeFrame(2), saved = MakeFrame(-2);  // channel 2 flat 2 div up, or down
  ScreenContent content = Content(&live, KnobsFor(live));
  content.reference = &saved;
  content.reference_name = "saved.csv";
  ScreenPainter painter;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  painter.Paint(image, content);
  const QRect area = TraceArea(image.size());
  const ScreenMap map = ShownMap(area, content);
  const int up = static_cast<int>(std::lround(map.YOfDivisions(2)));
  const int down = static_cast<int>(std::lround(map.YOfDivisions(-2)));
  EXPECT_EQ(image.pixelColor(area.width() / 3, up), ChannelColour(1)) << "the live trace";
  EXPECT_EQ(QColor(image.pixel(area.width() / 3, down)), QColor(ReferenceColour(1).rgb())) << "the reference, dimmed";
  EXPECT_EQ(CountColour(image, QColor(ReferenceColour(2).rgb()), area), 0) << "a channel the reference lacks";
}

TEST_F(ScreenPainterTest, ARepaintLeavesNothingOfTheScreenBefore) {
  const Frame a = MakeFrame(2), b = MakeFrame(-1);
  Knobs k = KnobsFor(a);
  ScreenContent busy = Content(&a, k);
  busy.cursors_on = true;
  busy.cursors = {-1e-3, 2e-3, 1.5, -2.5};
  busy.zoom = {0.5 + 3.0 / LENGTH, 0.5 + 30.0 / LENGTH};  // joined samples and dots
  ScreenContent xy = Content(&a, k);
  xy.xy = {true, 0, 3};
  Knobs other = k;
  other.trigger_level_v = -2;
  other.trigger_position = 10;
  other.channel[0].on = false;
  ScreenContent plain = Content(&b, other);
  ScreenContent zoomed = Content(&b, k);
  zoomed.zoom = {0.1, 0.3};
  zoomed.reference = &a;
  zoomed.reference_name = "a.csv";
  const std::pair<const char*, const ScreenContent*> steps[] = {
      {"busy", &busy}, {"plain", &plain}, {"xy", &xy}, {"zoomed", &zoomed}, {"busy", &busy},
      {"empty", nullptr}, {"plain", &plain}};
  ScreenPainter reused;
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  for (auto [name, content] : steps) {
    const ScreenContent shown = content ? *content : Content(nullptr, k);
    reused.Paint(image, shown);
    ScreenPainter fresh;
    QImage expected(WIDTH, HEIGHT, QImage::Format_RGB32);
    fresh.Paint(expected, shown);
    EXPECT_TRUE(image == expected) << "repainted as " << name;
  }
}

}  // namespace
}  // namespace kvview
