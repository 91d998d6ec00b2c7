/*
 * Draws in the platform's device-context style through a QPainter. A CDC draws only while its
 * painter is active: CPaintDC begins it on a widget, a memory context begins it when a bitmap is
 * selected, and End stops it. Selected brushes and bitmaps are held as plain pointers, so they
 * must outlive their selection. Right and bottom edges of rectangles are exclusive, and colours of
 * 3-D edges come from the context's palette.
 */
#include "tool/framework/gdi.h"

#include <QApplication>
#include <QWidget>

#include "tool/framework/icon.h"
#include "tool/framework/window.h"

namespace {

// Shared by every CDC as its initial brush, and what the first SelectObject of a brush returns.
CBrush STOCK_WHITE_BRUSH(RGB(255, 255, 255));
const QColor PEN_COLOR = Qt::black;

QColor ToQColor(COLORREF color) {
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// The colours of each border of a 3-D edge, from the palette.
struct BorderStyle {
  UINT border;
  bool inner;
  QPalette::ColorRole top_left;
  QPalette::ColorRole bottom_right;
};

// `inner` tells DrawEdge in which of its two passes a border is drawn; an edge value may combine
// one outer and one inner bit.
constexpr BorderStyle BORDER_STYLES[] = {
    {BDR_RAISEDOUTER, false, QPalette::Midlight, QPalette::Shadow},
    {BDR_SUNKENOUTER, false, QPalette::Dark, QPalette::Light},
    {BDR_RAISEDINNER, true, QPalette::Light, QPalette::Dark},
    {BDR_SUNKENINNER, true, QPalette::Shadow, QPalette::Midlight},
};

// One border one pixel wide along the sides in `flags`; the bottom and
// right sides are drawn last, so they own the corners they share.
void DrawBorder(QPainter& painter, const CRect& r, const QColor& top_left,
                const QColor& bottom_right, UINT flags) {
  int width = r.Width();
  int height = r.Height();
  // The top stops one pixel short of the right side and the left one short of the bottom. In a 10
  // by 5 rectangle the top covers columns 0 to 8, leaving column 9 to the right side.
  if (flags & BF_TOP) painter.fillRect(QRect(r.left, r.top, width - 1, 1), top_left);
  if (flags & BF_LEFT) painter.fillRect(QRect(r.left, r.top, 1, height - 1), top_left);
  if (flags & BF_BOTTOM) painter.fillRect(QRect(r.left, r.bottom - 1, width, 1), bottom_right);
  if (flags & BF_RIGHT) painter.fillRect(QRect(r.right - 1, r.top, 1, height), bottom_right);
}

}  // namespace

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  color_ = color;
  created_ = true;
  return TRUE;
}

// Returns whether there was a brush to delete. The colour stays readable afterwards.
BOOL CBrush::DeleteObject() {
  BOOL was = created_;
  created_ = false;
  return was;
}

// The context argument is ignored: bitmaps are always 32-bit RGB.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
  if (width <= 0 || height <= 0) return FALSE;
  image_ = QImage(width, height, QImage::Format_RGB32);
  if (image_.isNull()) return FALSE;
  image_.fill(Qt::black);
  return TRUE;
}

BOOL CBitmap::DeleteObject() {
  BOOL was = !image_.isNull();
  image_ = QImage();
  return was;
}

CDC::CDC() : palette_(QApplication::palette()), brush_(&STOCK_WHITE_BRUSH) {}

CDC::~CDC() { End(); }

BOOL CDC::Begin(QPaintDevice* device) {
  // A QPainter cannot begin on a second device while active, so any earlier painting ends first.
  End();
  return device != nullptr && painter_.begin(device);
}

void CDC::End() {
  if (painter_.isActive()) painter_.end();
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  End();
  memory_ = true;
  bitmap_ = nullptr;
  if (dc != nullptr) palette_ = dc->palette_;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  // Painting has to end before the bitmap is let go, because the painter draws directly into its
  // image.
  End();
  bitmap_ = nullptr;
  return TRUE;
}

CBrush* CDC::SelectObject(CBrush* brush) {
  CBrush* previous = brush_;
  // A null brush leaves the current one selected, so brush_ is never null and Rectangle can use it
  // unchecked.
  if (brush != nullptr) brush_ = brush;
  return previous;
}

// Null is returned both on refusal and for the first bitmap selected. Passing that null back does
// not deselect anything: the painter stays on the bitmap until another is selected, or DeleteDC or
// the destructor runs. Keep the bitmap's image in place until then.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (!memory_ || bitmap == nullptr) return nullptr;
  CBitmap* previous = bitmap_;
  bitmap_ = bitmap;
  Begin(&bitmap->image());
  return previous;
}

BOOL CDC::Rectangle(const CRect* rect) {
  if (!painter_.isActive() || rect == nullptr) return FALSE;
  if (rect->IsRectEmpty()) return TRUE;
  const CRect& r = *rect;
  // The fill covers the whole area and the outline is painted over it. For left 0 and right 4 the
  // last column is 3, hence the "- 1" below.
  painter_.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(brush_->color()));
  painter_.fillRect(QRect(r.left, r.top, r.Width(), 1), PEN_COLOR);
  painter_.fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), PEN_COLOR);
  painter_.fillRect(QRect(r.left, r.top, 1, r.Height()), PEN_COLOR);
  painter_.fillRect(QRect(r.right - 1, r.top, 1, r.Height()), PEN_COLOR);
  return TRUE;
}

BOOL CDC::DrawEdge(const CRect* rect, UINT edge, UINT flags) {
  if (!painter_.isActive() || rect == nullptr) return FALSE;
  for (bool inner : {false, true}) {
    CRect r = *rect;
    // The inner border lies one pixel inside the outer one, even when no outer border is asked
    // for: (0, 0, 20, 10) becomes (1, 1, 19, 9).
    if (inner) r = CRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    for (const BorderStyle& style : BORDER_STYLES) {
      if (style.inner != inner || (edge & style.border) == 0) continue;
      DrawBorder(painter_, r, palette_.color(style.top_left), palette_.color(style.bottom_right),
                 flags);
    }
  }
  return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int source_x, int source_y,
                 DWORD rop) {
  if (!painter_.isActive() || rop != SRCCOPY || source == nullptr || source->bitmap_ == nullptr) {
    return FALSE;
  }
  painter_.save();
  // Source mode replaces the destination pixels instead of blending with them; save and restore
  // keep the mode from affecting later drawing. Both rectangles have the same size, so nothing is
  // scaled.
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.drawImage(QRect(x, y, width, height), source->bitmap_->image(),
                     QRect(source_x, source_y, width, height));
  painter_.restore();
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (!painter_.isActive() || icon == nullptr) return FALSE;
  // Drawn at the size of the closest image, without scaling it to SM_CXICON.
  painter_.drawImage(QPoint(x, y), IconImageOfSize(icon, GetSystemMetrics(SM_CXICON)));
  return TRUE;
}

void CDC::FillSolidRect(const CRect* rect, COLORREF color) {
  if (!painter_.isActive() || rect == nullptr) return;
  painter_.fillRect(QRect(rect->left, rect->top, rect->Width(), rect->Height()), ToQColor(color));
}

CPaintDC::CPaintDC(CWnd* window) {
  HWND widget = window != nullptr ? window->m_hWnd : nullptr;
  // Painting on a widget is possible only while it handles its paint event.
  if (widget == nullptr || !widget->testAttribute(Qt::WA_WState_InPaintEvent)) return;
  // Set before Begin so that OnEraseBkgnd already sees the window's own colours. When the
  // constructor returns early, the painter stays inactive and the drawing methods do nothing.
  palette_ = widget->palette();
  if (Begin(widget)) window->OnEraseBkgnd(this);
}

CPaintDC::~CPaintDC() { End(); }

COLORREF WindowColor(HWND window) {
  QColor color = window != nullptr ? window->palette().color(QPalette::Window)
                                   : QApplication::palette().color(QPalette::Window);
  return RGB(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
             static_cast<uint8_t>(color.blue()));
}
