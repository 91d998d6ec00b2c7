// Basic types, rectangles and message constants of the window-framework
// layer. The names and values are those the tool's code is written against;
// the layer itself runs on Qt 6 Widgets.
#pragma once

#include <cstdint>

class QWidget;

using UINT = unsigned int;
using BOOL = int;
using DWORD = uint32_t;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using COLORREF = uint32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// A window is a Qt widget; the framework keeps its per-window state beside it.
using HWND = QWidget*;

class CDC;
using HDC = CDC*;
struct IconHandle;
using HICON = const IconHandle*;

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 |
         static_cast<COLORREF>(blue) << 16;
}
constexpr uint8_t GetRValue(COLORREF color) { return color & 0xFF; }
constexpr uint8_t GetGValue(COLORREF color) { return (color >> 8) & 0xFF; }
constexpr uint8_t GetBValue(COLORREF color) { return (color >> 16) & 0xFF; }

struct CPoint {
  int x = 0;
  int y = 0;
};

// Right and bottom are exclusive, as in the platform's rectangles.
struct CRect {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const CRect&) const = default;
};

// Dialog results and command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Window messages understood by SendMessage.
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT TCM_GETITEMRECT = 0x130A;
constexpr UINT TCM_SETCURSEL = 0x130C;
constexpr UINT TCM_GETCURFOCUS = 0x132F;

constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// System commands.
constexpr UINT SC_CLOSE = 0xF060;

// Menu item kinds.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// GetSystemMetrics.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

// Message boxes.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;

// Tab control items.
constexpr UINT TCIF_TEXT = 0x0001;

// File dialog flags.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002;

// 3-D edges: outer and inner borders, raised or sunken, on chosen sides.
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;

// BitBlt raster operation: plain copy.
constexpr DWORD SRCCOPY = 0x00CC0020;
