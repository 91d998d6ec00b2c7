// CWnd, the C++ side of a window, and the window operations on HWND. Any
// window can be bound to at most one CWnd object at a time; the messages of
// a bound window (paint, timer, mouse, commands, system commands, close)
// reach that object's handlers.
#pragma once

#include <cstddef>

#include "tool/framework/afx_types.h"
#include "tool/framework/cstring.h"

class CMenu;
class WindowHost;

class CWnd {
 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // Binds this object to an existing window; false when either is bound already.
  BOOL SubclassWindow(HWND window);
  // The object bound to `window`, or null.
  static CWnd* FromHandlePermanent(HWND window);

  int GetDlgCtrlID() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  // insert_after: &CWnd::wndTop or null (with SWP_NOZORDER).
  BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags);
  void GetClientRect(CRect* rect) const;
  void Invalidate(BOOL erase = TRUE);
  void SetWindowText(const char* text);
  void GetWindowText(CString& text) const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* unused_timer_proc);
  BOOL KillTimer(UINT_PTR id);
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  CMenu* GetSystemMenu(BOOL revert);
  HICON SetIcon(HICON icon, BOOL big);
  // Ends the window (and its children): OnDestroy runs first, top down.
  BOOL DestroyWindow();

  // The "top of the z-order" marker for SetWindowPos.
  static const CWnd wndTop;

 protected:
  // Message handlers. The defaults do what the platform does by default.
  virtual void OnTimer(UINT_PTR id);
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(CDC* dc);  // fills with the window colour
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnSysCommand(UINT id, LPARAM lparam);
  virtual HICON OnQueryDragIcon();
  virtual void OnClose();    // destroys the window
  virtual void OnDestroy();  // runs before the window and its children go away
  // A click of child button `id` or a command; true when handled.
  virtual BOOL OnCommand(UINT id);

  // Default processing of the input or paint event being handled.
  LRESULT Default();

  // Set by the framework when this object created its window: destroying
  // the object then destroys the window too.
  bool owns_window_ = false;

 private:
  // OnDestroy for `window` and every window below it, then unbinds them all.
  static void NotifyDestroy(HWND window);
  static void Unbind(HWND window);

  friend class WindowHost;
  friend class CPaintDC;
  friend LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM);
};

// A table entry binding a command id to a member handler of `Window`.
template <typename Window>
struct CommandEntry {
  UINT id;
  void (Window::*handler)();
};

// Runs the handler of `id` from `map`; false when the map has none.
template <typename Window, size_t N>
BOOL DispatchCommand(Window* window, UINT id, const CommandEntry<Window> (&map)[N]) {
  for (const CommandEntry<Window>& entry : map) {
    if (entry.id == id) {
      (window->*entry.handler)();
      return TRUE;
    }
  }
  return FALSE;
}

// Window operations. EnableWindow, ShowWindow and KillTimer may be called
// from any thread: off the UI thread they are queued to it and return TRUE.
// SendMessage from another thread runs on the UI thread and waits for it.
HWND GetDlgItem(HWND dialog, int id);
// The window's system menu (made on first use, with a Close item), or null
// when the window's style has no system menu.
CMenu* GetSystemMenu(HWND window, BOOL revert);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL ShowWindow(HWND window, int command);
BOOL KillTimer(HWND window, UINT_PTR id);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void* unused_timer_proc);
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
CString GetWindowText(HWND window);
void SetWindowText(HWND window, const char* text);
int GetSystemMetrics(int index);
