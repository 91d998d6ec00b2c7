#include "tool/framework/window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "tool/framework/gdi.h"
#include "tool/framework/icon.h"
#include "tool/framework/menu.h"
#include "tool/framework/resources.h"
#include "tool/framework/tab_control_widget.h"
#include "tool/framework/ui_thread.h"
#include "tool/framework/window_host.h"

const CWnd CWnd::wndTop;

namespace {

// The system menu offers Close; other commands have no default action here.
void DefaultSysCommand(HWND window, UINT id) {
  if ((id & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
}

HICON SetWindowIcon(HWND window, WPARAM which, HICON icon) {
  WindowHost* host = WindowHost::Of(window);
  size_t slot = which == ICON_BIG ? 1 : 0;
  HICON previous = host->icons[slot];
  host->icons[slot] = icon;
  HICON shown = host->icons[1] != nullptr ? host->icons[1] : host->icons[0];
  window->setWindowIcon(IconToQIcon(shown));
  return previous;
}

LRESULT EraseIconBackground(HWND window, HDC dc) {
  if (dc == nullptr) return 0;
  CRect client{0, 0, window->width(), window->height()};
  dc->FillSolidRect(&client, WindowColor(window));
  return 1;
}

}  // namespace

CWnd::~CWnd() {
  if (m_hWnd == nullptr) return;
  HWND window = m_hWnd;
  Unbind(window);
  if (owns_window_) delete window;
}

BOOL CWnd::SubclassWindow(HWND window) {
  WindowHost* host = WindowHost::Of(window);
  if (host == nullptr || host->owner != nullptr || m_hWnd != nullptr) return FALSE;
  host->owner = this;
  m_hWnd = window;
  return TRUE;
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  WindowHost* host = WindowHost::Find(window);
  return host != nullptr ? host->owner : nullptr;
}

void CWnd::Unbind(HWND window) {
  if (WindowHost* host = WindowHost::Find(window); host != nullptr && host->owner != nullptr) {
    host->owner->m_hWnd = nullptr;
    host->owner = nullptr;
  }
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) Unbind(child);
}

void CWnd::NotifyDestroy(HWND window) {
  if (CWnd* owner = FromHandlePermanent(window)) owner->OnDestroy();
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    NotifyDestroy(child);
  }
}

BOOL CWnd::DestroyWindow() {
  HWND window = m_hWnd;
  if (window == nullptr) return FALSE;
  NotifyDestroy(window);
  WindowHost* host = WindowHost::Find(window);
  bool busy = host != nullptr && host->InDispatch();
  Unbind(window);
  // A window ending inside one of its own handlers goes once that returns.
  if (busy) {
    window->hide();
    window->deleteLater();
  } else {
    delete window;
  }
  return TRUE;
}

int CWnd::GetDlgCtrlID() const {
  WindowHost* host = WindowHost::Find(m_hWnd);
  return host != nullptr ? host->control_id : 0;
}

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && m_hWnd->isEnabled(); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return m_hWnd != nullptr && m_hWnd->isVisible(); }
BOOL CWnd::IsIconic() const { return m_hWnd != nullptr && m_hWnd->isMinimized(); }

BOOL CWnd::SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags) {
  if (m_hWnd == nullptr) return FALSE;
  if ((flags & SWP_NOMOVE) == 0) m_hWnd->move(x, y);
  if ((flags & SWP_NOSIZE) == 0) m_hWnd->resize(cx, cy);
  if ((flags & SWP_NOZORDER) == 0 && insert_after == &wndTop) m_hWnd->raise();
  if (flags & SWP_SHOWWINDOW) m_hWnd->show();
  if (flags & SWP_HIDEWINDOW) m_hWnd->hide();
  return TRUE;
}

void CWnd::GetClientRect(CRect* rect) const {
  if (rect == nullptr) return;
  *rect = m_hWnd != nullptr ? CRect{0, 0, m_hWnd->width(), m_hWnd->height()} : CRect{};
}

void CWnd::Invalidate(BOOL) {
  if (m_hWnd != nullptr) m_hWnd->update();
}

void CWnd::SetWindowText(const char* text) { ::SetWindowText(m_hWnd, text); }
void CWnd::GetWindowText(CString& text) const { text = ::GetWindowText(m_hWnd); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* unused_timer_proc) {
  return ::SetTimer(m_hWnd, id, elapse, unused_timer_proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::SendMessage(m_hWnd, message, wparam, lparam);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) { return ::GetSystemMenu(m_hWnd, revert); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnPaint() { Default(); }

BOOL CWnd::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, WindowColor(m_hWnd));
  return TRUE;
}

void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnSysCommand(UINT id, LPARAM) { DefaultSysCommand(m_hWnd, id); }
HICON CWnd::OnQueryDragIcon() { return nullptr; }
void CWnd::OnClose() { DestroyWindow(); }
void CWnd::OnDestroy() {}
BOOL CWnd::OnCommand(UINT) { return FALSE; }

LRESULT CWnd::Default() {
  if (WindowHost* host = WindowHost::Find(m_hWnd)) host->PassCurrentEvent();
  return 0;
}

CMenu* GetSystemMenu(HWND window, BOOL) {
  WindowHost* host = WindowHost::Of(window);
  if (host == nullptr || (host->style & WS_SYSMENU) == 0) return nullptr;
  if (!host->system_menu) {
    host->system_menu = std::make_unique<CMenu>(window);
    host->system_menu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
  }
  return host->system_menu.get();
}

HWND GetDlgItem(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    WindowHost* host = WindowHost::Find(child);
    if (host != nullptr && host->control_id == id) return child;
  }
  return nullptr;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (window == nullptr) return FALSE;
  if (!IsUiThread()) {
    PostToUiThread(window, [window, enable] { window->setEnabled(enable != 0); });
    return TRUE;
  }
  BOOL was_disabled = !window->isEnabled();
  window->setEnabled(enable != 0);
  return was_disabled;
}

BOOL ShowWindow(HWND window, int command) {
  if (window == nullptr) return FALSE;
  if (!IsUiThread()) {
    PostToUiThread(window, [window, command] { window->setVisible(command != SW_HIDE); });
    return TRUE;
  }
  BOOL was_visible = window->isVisible();
  window->setVisible(command != SW_HIDE);
  return was_visible;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void*) {
  WindowHost* host = WindowHost::Of(window);
  if (host == nullptr) return 0;
  if (auto found = host->timers.find(id); found != host->timers.end()) {
    host->killTimer(found->second);
    host->timers.erase(found);
  }
  int qt_id = host->startTimer(static_cast<int>(elapse));
  if (qt_id == 0) return 0;
  host->timers[id] = qt_id;
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (window == nullptr) return FALSE;
  if (!IsUiThread()) {
    PostToUiThread(window, [window, id] { KillTimer(window, id); });
    return TRUE;
  }
  WindowHost* host = WindowHost::Find(window);
  if (host == nullptr) return FALSE;
  auto found = host->timers.find(id);
  if (found == host->timers.end()) return FALSE;
  host->killTimer(found->second);
  host->timers.erase(found);
  return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == nullptr) return 0;
  if (!IsUiThread()) {
    return CallOnUiThread([=] { return SendMessage(window, message, wparam, lparam); });
  }
  CWnd* owner = CWnd::FromHandlePermanent(window);
  switch (message) {
    case WM_TIMER:
      if (owner != nullptr) owner->OnTimer(wparam);
      return 0;
    case WM_COMMAND:
      return owner != nullptr ? owner->OnCommand(static_cast<UINT>(wparam & 0xFFFF)) : 0;
    case WM_SYSCOMMAND:
      if (owner != nullptr) {
        owner->OnSysCommand(static_cast<UINT>(wparam), lparam);
      } else {
        DefaultSysCommand(window, static_cast<UINT>(wparam));
      }
      return 0;
    case WM_CLOSE:
      if (owner != nullptr) owner->OnClose();
      return 0;
    case WM_QUERYDRAGICON:
      return owner != nullptr ? reinterpret_cast<LRESULT>(owner->OnQueryDragIcon()) : 0;
    case WM_SETICON:
      return reinterpret_cast<LRESULT>(SetWindowIcon(window, wparam, reinterpret_cast<HICON>(lparam)));
    case WM_ICONERASEBKGND:
      return EraseIconBackground(window, reinterpret_cast<HDC>(wparam));
    case TCM_GETITEMRECT:
    case TCM_SETCURSEL:
    case TCM_GETCURFOCUS:
      return TabControlMessage(window, message, wparam, lparam);
    default:
      return 0;
  }
}

CString GetWindowText(HWND window) {
  if (window == nullptr) return {};
  if (auto* edit = qobject_cast<QLineEdit*>(window)) return CString::FromQString(edit->text());
  if (auto* label = qobject_cast<QLabel*>(window)) return CString::FromQString(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(window)) {
    return CString::FromQString(button->text());
  }
  return CString::FromQString(window->windowTitle());
}

void SetWindowText(HWND window, const char* text) {
  if (window == nullptr) return;
  QString value = CString(text).ToQString();
  if (auto* edit = qobject_cast<QLineEdit*>(window)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(window)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(window)) {
    button->setText(value);
  } else {
    window->setWindowTitle(value);
  }
}

int GetSystemMetrics(int index) {
  constexpr int ICON_SIZE = 32;
  return index == SM_CXICON || index == SM_CYICON ? ICON_SIZE : 0;
}
