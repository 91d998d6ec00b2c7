// The progress bar: rectangles, the single-precision sweep and the drawing.
#include <QLabel>
#include <QTest>

#include "tool/flash_progress_bar.h"

namespace {

// A 106 x 20 control gives a frame 100 pixels wide.
constexpr int CONTROL_WIDTH = 106;
constexpr int CONTROL_HEIGHT = 20;
constexpr int MIDDLE_ROW = CONTROL_HEIGHT / 2;

// A COLORREF keeps red in its lowest byte while QRgb keeps blue there, so the channels are moved
// one by one. qRgb also sets full opacity, as in the grabbed pixels.
QRgb Rgb(COLORREF color) { return qRgb(GetRValue(color), GetGValue(color), GetBValue(color)); }

constexpr QRgb BLACK = 0xFF000000;

}  // namespace

class ProgressBarTest : public QObject {
  Q_OBJECT

 private:
  QWidget parent_;
  QLabel* control_ = nullptr;
  CFlashProgressBar* bar_ = nullptr;

  void Tick(int count) {
    for (int i = 0; i < count; ++i) SendMessage(control_, WM_TIMER, PROGRESS_TIMER_ID, 0);
  }
  // grab() renders the control into an image even though its parent is never shown.
  QRgb PixelAt(int x, int y) { return control_->grab().toImage().pixel(x, y); }

 private slots:
  void init() {
    control_ = new QLabel(&parent_);
    // The size is set before LayoutBar, which derives its rectangles from it.
    control_->setGeometry(0, 0, CONTROL_WIDTH, CONTROL_HEIGHT);
    bar_ = new CFlashProgressBar;
    QVERIFY(bar_->SubclassWindow(control_));
    bar_->LayoutBar();
  }
  void cleanup() {
    // The bar is attached to the control's window, so it goes first, while that window still
    // exists.
    delete bar_;
    delete control_;
  }

  void layoutInsetsFrameEdgeAndEmptyBar() {
    QCOMPARE(bar_->m_rcFrame, (CRect{3, 3, 103, 17}));
    // Right and bottom lie just outside a rectangle, so the edge covers columns 2 to 104 and rows
    // 2 to 18, around a frame in columns 3 to 102.
    QCOMPARE(bar_->m_rcEdge, (CRect{2, 2, 105, 19}));
    QCOMPARE(bar_->m_rcBar, (CRect{3, 3, 3, 17}));
    // The rectangles are computed by LayoutBar alone; neither a resize nor a tick computes them
    // again.
    control_->resize(200, 40);
    Tick(1);
    QCOMPARE(bar_->m_rcFrame, (CRect{3, 3, 103, 17}));
  }

  void sweepWidthAtTick_data() {
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("width");
    // Each tick adds 0.02 in single precision, and the width drops the fraction of a pixel. The
    // stored 0.02 is slightly below the true value, so 1.9999 gives 1. Tick 50 is still just under
    // 1 and gives 99; tick 51 shows the full 100 and starts over.
    QTest::newRow("tick 1 is one pixel, not two") << 1 << 1;
    QTest::newRow("tick 2") << 2 << 3;
    QTest::newRow("tick 3") << 3 << 5;
    QTest::newRow("tick 25 is half") << 25 << 50;
    QTest::newRow("tick 50 is one short of full") << 50 << 99;
    QTest::newRow("tick 51 is full") << 51 << 100;
    QTest::newRow("tick 52 starts over") << 52 << 1;
  }
  void sweepWidthAtTick() {
    QFETCH(int, tick);
    QFETCH(int, width);
    Tick(tick);
    QCOMPARE(bar_->m_rcBar, (CRect{3, 3, 3 + width, 17}));
  }

  void fullTickResetsTheFraction() {
    Tick(50);
    // Fifty steps do not quite add up to 1, so the reset falls on the following tick.
    QVERIFY(bar_->m_fFraction > 0.99f && bar_->m_fFraction < 1.0f);
    Tick(1);
    QCOMPARE(bar_->m_fFraction, 0.0f);
  }

  void renderedBarShowsFrameBarAndEdges() {
    // Half a sweep makes the bar 50 pixels wide, in columns 3 to 52. Column 52 is thus its right
    // outline, and 53 is the first column of plain frame.
    Tick(25);
    QImage image = control_->grab().toImage();
    QPalette palette = control_->palette();
    auto at = [&](int x, int y) { return image.pixel(x, y); };
    auto role = [&](QPalette::ColorRole color) { return palette.color(color).rgb(); };
    QCOMPARE(at(0, MIDDLE_ROW), BLACK);  // margin: the new bitmap, never erased
    QCOMPARE(at(2, MIDDLE_ROW), role(QPalette::Midlight));  // raised outer, left
    QCOMPARE(at(2, 2), role(QPalette::Midlight));           // raised outer, top
    QCOMPARE(at(80, 3), role(QPalette::Shadow));            // sunken inner, top
    QCOMPARE(at(3, MIDDLE_ROW), BLACK);   // bar outline
    QCOMPARE(at(20, MIDDLE_ROW), Rgb(BAR_COLOR));
    QCOMPARE(at(51, MIDDLE_ROW), Rgb(BAR_COLOR));
    QCOMPARE(at(52, MIDDLE_ROW), BLACK);  // bar outline at its right edge
    QCOMPARE(at(53, MIDDLE_ROW), Rgb(FRAME_COLOR));
    QCOMPARE(at(80, MIDDLE_ROW), Rgb(FRAME_COLOR));
    QCOMPARE(at(102, MIDDLE_ROW), BLACK);  // frame outline
    QCOMPARE(at(103, MIDDLE_ROW), role(QPalette::Dark));   // etched inner, right
    QCOMPARE(at(104, MIDDLE_ROW), role(QPalette::Light));  // etched outer, right
    QCOMPARE(at(80, 18), role(QPalette::Light));           // etched outer, bottom
  }

  void emptyBarShowsOnlyTheFrame() {
    // Column 4 lies just inside the frame's outline, where even a narrow bar would show.
    QCOMPARE(PixelAt(4, MIDDLE_ROW), Rgb(FRAME_COLOR));
    QCOMPARE(PixelAt(20, MIDDLE_ROW), Rgb(FRAME_COLOR));
  }

  void timerDrivesTheSweepAndARestartContinues() {
    QVERIFY(bar_->SetTimer(PROGRESS_TIMER_ID, PROGRESS_TIMER_PERIOD_MS, nullptr) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(bar_->m_rcBar.Width() > 0, 5000);
    QVERIFY(bar_->KillTimer(PROGRESS_TIMER_ID));
    // Read after the timer has stopped, so the value cannot move before the restart.
    float stopped_at = bar_->m_fFraction;
    QVERIFY(bar_->SetTimer(PROGRESS_TIMER_ID, PROGRESS_TIMER_PERIOD_MS, nullptr) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(bar_->m_fFraction != stopped_at, 5000);
    bar_->KillTimer(PROGRESS_TIMER_ID);
    // One step on from where it stopped, not a new sweep.
    QVERIFY(qAbs(bar_->m_fFraction - (stopped_at + 0.02f)) < 1e-6f);
  }
};

QTEST_MAIN(ProgressBarTest)
#include "progress_bar_test.moc"
