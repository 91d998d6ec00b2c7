// The zoomed window (wheel, keys, rectangle, overview, the command line's
// FROM:TO) and the history of records stepped back through.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "view/history.h"
#include "view/zoom.h"

namespace kvview {
namespace {

constexpr uint64_t LENGTH = 10'000;

TEST(Zoom, EveryGestureKeepsTheWindowInsideTheRecord) {
  const Zoom whole, middle{0.4, 0.6}, left_end{0, 0.1};
  struct Case {
    const char* what;
    Zoom got, expected;
  } cases[] = {
      {"wheel in about the centre", ZoomedAbout(whole, 2, 0.5, LENGTH), {0.25, 0.75}},
      {"wheel in about the left edge keeps it", ZoomedAbout(whole, 4, 0, LENGTH), {0, 0.25}},
      {"wheel in about a point keeps its place", ZoomedAbout(middle, 2, 0.25, LENGTH), {0.425, 0.525}},
      {"wheel out past the record is the record", ZoomedAbout(middle, 0.1, 0.5, LENGTH), whole},
      {"wheel out at an end moves the window in", ZoomedAbout(left_end, 0.5, 0.5, LENGTH), {0, 0.2}},
      {"no closer than the fewest samples", ZoomedAbout(middle, 1e6, 0.5, LENGTH),
       {0.5 - 8.0 / LENGTH, 0.5 + 8.0 / LENGTH}},
      {"pan right by half a window", Panned(middle, 0.5, LENGTH), {0.5, 0.7}},
      {"pan stops at the end", Panned(middle, 10, LENGTH), {0.8, 1}},
      {"pan stops at the start", Panned(middle, -10, LENGTH), {0, 0.2}},
      {"rectangle dragged right to left", Between(middle, 0.75, 0.25, LENGTH), {0.45, 0.55}},
      {"overview click centres the window", CentredOn(middle, 0.3, LENGTH), {0.2, 0.4}},
      {"overview click near the end", CentredOn(middle, 0.99, LENGTH), {0.8, 1}},
      {"a record too short to zoom stays whole", ZoomedAbout(whole, 4, 0.5, 8), whole},
      {"a window not finite is the record", Clamped({NAN, 0.5}, LENGTH), whole},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.got.from, c.expected.from, 1e-12) << c.what;
    EXPECT_NEAR(c.got.to, c.expected.to, 1e-12) << c.what;
  }
}

TEST(Zoom, ShownSamplesCoverTheWindow) {
  struct Case {
    Zoom zoom;
    uint64_t length, first, last;
  } cases[] = {{{0, 1}, 1000, 0, 1000}, {{0.45, 0.55}, 1000, 450, 550},
               {{0.1234, 0.5}, 1000, 123, 500}, {{0, 1}, 0, 0, 0}};
  for (const Case& c : cases) {
    const SampleRange r = ShownSamples(c.zoom, c.length);
    EXPECT_EQ(r.first, c.first) << c.zoom.from;
    EXPECT_EQ(r.last, c.last) << c.zoom.to;
  }
}

TEST(Zoom, CommandLineForm) {
  struct Case {
    const char* text;
    bool ok;
    Zoom zoom;
  } cases[] = {{"0.45:0.55", true, {0.45, 0.55}}, {"0:1", true, {0, 1}},
               {"0.5:0.4", false, {}},            {"0.5:0.5", false, {}},
               {"-0.1:0.5", false, {}},           {"0.2:1.5", false, {}},
               {"0.2", false, {}},                {"a:b", false, {}},
               {"0.2:", false, {}},               {":0.3", false, {}},
               {"0.1:0.2x", false, {}},           {"nan:1", false, {}}};
  for (const Case& c : cases) {
    const auto zoom = ParseZoom(c.text);
    EXPECT_EQ(zoom.has_value(), c.ok) << c.text;
    if (zoom && c.ok) {
      EXPECT_EQ(*zoom, c.zoom) << c.text;
    }
  }
}

std::shared_ptr<const Frame> FrameOf(uint64_t samples, int tag) {
  auto f = std::make_shared<Frame>();
  f->codes[0].assign(samples, static_cast<uint16_t>(tag));
  return f;
}

int Tag(const std::shared_ptr<const Frame>& f) { return f ? f->codes[0].front() : -1; }

TEST(History, StepsBackThroughTheNewestWithinItsLimits) {
  History history(3, 1'000'000);
  EXPECT_EQ(history.Step(1), nullptr) << "nothing yet";
  for (int tag = 1; tag <= 5; ++tag) history.Add(FrameOf(100, tag));
  EXPECT_EQ(history.size(), 3u) << "the depth holds";
  EXPECT_EQ(Tag(history.Step(1)), 4);
  EXPECT_EQ(Tag(history.Step(5)), 3) << "held at the oldest kept";
  history.Add(FrameOf(100, 6));
  EXPECT_EQ(history.position(), 2u) << "stepped back, the record looked at stays";
  EXPECT_EQ(Tag(history.Step(0)), 4);
  EXPECT_EQ(Tag(history.Step(-10)), 6) << "held at the newest";
  history.Live();
  EXPECT_EQ(history.position(), 0u);
}

TEST(History, TheSampleBudgetDropsTheOldestButNeverTheNewest) {
  History history(10, 250);
  for (int tag = 1; tag <= 4; ++tag) history.Add(FrameOf(100, tag));
  EXPECT_EQ(history.size(), 2u);
  EXPECT_EQ(Tag(history.Step(1)), 3);
  history.Add(FrameOf(1000, 9));  // over the budget alone
  EXPECT_EQ(history.size(), 1u);
  EXPECT_EQ(Tag(history.Step(1)), 9) << "the record looked at was dropped: the only one is shown";
}

}  // namespace
}  // namespace kvview
