// Device contexts over QPainter: paint contexts of a window, memory
// contexts with a bitmap selected, solid brushes, Rectangle, DrawEdge,
// BitBlt and DrawIcon. The pen is always the default one-pixel black pen.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPalette>

#include "tool/framework/afx_types.h"

class CWnd;

class CBrush {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL DeleteObject();
  COLORREF color() const { return color_; }

 private:
  COLORREF color_ = RGB(255, 255, 255);
  bool created_ = false;
};

class CBitmap {
 public:
  // A bitmap of width x height pixels, black until drawn on.
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  BOOL DeleteObject();
  const QImage& image() const { return image_; }
  QImage& image() { return image_; }

 private:
  QImage image_;
};

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // Makes this a memory context like `dc`; draws nowhere until a bitmap is selected.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  // Return the object selected before (the white stock brush, or no bitmap).
  CBrush* SelectObject(CBrush* brush);
  CBitmap* SelectObject(CBitmap* bitmap);

  // Fills the rectangle with the brush and outlines it with the pen; an
  // empty rectangle draws nothing.
  BOOL Rectangle(const CRect* rect);
  // A 3-D edge of outer and inner borders (BDR_*) on the sides in `flags` (BF_*).
  BOOL DrawEdge(const CRect* rect, UINT edge, UINT flags);
  // Copies pixels from `source`'s bitmap (SRCCOPY only).
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int source_x, int source_y,
              DWORD rop);
  BOOL DrawIcon(int x, int y, HICON icon);
  void FillSolidRect(const CRect* rect, COLORREF color);

 protected:
  BOOL Begin(QPaintDevice* device);
  void End();

  QPainter painter_;
  QPalette palette_;
  CBrush* brush_;
  CBitmap* bitmap_ = nullptr;
  bool memory_ = false;
};

// The context of a window's paint handler. Erases the background through
// the window's OnEraseBkgnd when it begins, as the platform does.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
};

COLORREF WindowColor(HWND window);
