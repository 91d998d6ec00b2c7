// CFlashProgressBar: the custom-drawn bar that sweeps while a flash write
// runs. It takes over a static control of the update page.
#pragma once

#include "tool/framework/afxwin.h"

class CFlashProgressBar : public CStatic {
 public:
  CFlashProgressBar() = default;

  // Computes the frame, edge and (empty) bar rectangles from the control's
  // client size; later size changes do not move them.
  void LayoutBar();
  // Draws frame, 3-D edge and bar into `dc`.
  void DrawBar(CDC* dc);

  float m_fFraction = 0.0f;  // fill fraction of the current sweep
  CRect m_rcFrame;           // the frame, filled dark blue
  CRect m_rcEdge;            // where the 3-D edge is drawn
  CRect m_rcBar;             // the filled part, green

 protected:
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
};

// Timer of the bar's window that drives the sweep.
constexpr UINT_PTR PROGRESS_TIMER_ID = 0;
constexpr UINT PROGRESS_TIMER_PERIOD_MS = 200;

constexpr COLORREF FRAME_COLOR = RGB(0, 0, 200);
constexpr COLORREF BAR_COLOR = RGB(0, 255, 0);
