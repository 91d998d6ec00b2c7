#include "tool/flash_progress_bar.h"

namespace {

constexpr int FRAME_INSET = 3;
constexpr float FRACTION_STEP = 0.02f;

}  // namespace

void CFlashProgressBar::LayoutBar() {
  CRect client;
  GetClientRect(&client);
  m_rcFrame = CRect{client.left + FRAME_INSET, client.top + FRAME_INSET,
                    client.right - FRAME_INSET, client.bottom - FRAME_INSET};
  m_rcEdge = CRect{m_rcFrame.left - 1, m_rcFrame.top - 1, m_rcFrame.right + 2, m_rcFrame.bottom + 2};
  m_rcBar = m_rcFrame;
  m_rcBar.right = m_rcBar.left;
}

BOOL CFlashProgressBar::OnEraseBkgnd(CDC*) { return TRUE; }

// One step of the sweep. The fraction is kept in single precision, so a
// sweep takes 51 ticks: tick 50 stops one pixel short of a 100-pixel frame.
void CFlashProgressBar::OnTimer(UINT_PTR id) {
  double sum = static_cast<double>(m_fFraction) + static_cast<double>(FRACTION_STEP);
  m_fFraction = static_cast<float>(sum);
  int frame_width = m_rcFrame.right - m_rcFrame.left;
  LONG right = m_rcBar.left + static_cast<LONG>(frame_width * sum);
  m_rcBar.right = right > m_rcFrame.right ? m_rcFrame.right : right;
  if (sum >= 1.0) m_fFraction = 0.0f;
  Invalidate();
  CStatic::OnTimer(id);
}

// Drawn off screen and copied in one step, so the bar does not flicker.
void CFlashProgressBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  memory.SelectObject(&bitmap);
  DrawBar(&memory);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  memory.DeleteDC();
  bitmap.DeleteObject();
}

void CFlashProgressBar::DrawBar(CDC* dc) {
  CBrush frame_brush(FRAME_COLOR);
  CBrush* previous = dc->SelectObject(&frame_brush);
  dc->Rectangle(&m_rcFrame);
  dc->DrawEdge(&m_rcEdge, EDGE_BUMP, BF_TOPLEFT);
  dc->DrawEdge(&m_rcEdge, EDGE_ETCHED, BF_BOTTOMRIGHT);
  CBrush bar_brush(BAR_COLOR);
  dc->SelectObject(&bar_brush);
  dc->Rectangle(&m_rcBar);
  dc->SelectObject(previous);
  frame_brush.DeleteObject();
  bar_brush.DeleteObject();
}
