/*
 * Carries out tab control operations on the window the object is bound to. InsertItem calls the Qt
 * widget directly, while the others send the platform's TCM_ messages and cast the result back.
 */
#include "tool/framework/controls.h"

#include "tool/framework/tab_control_widget.h"

namespace {

TabControlWidget* TabWidgetOf(HWND window) { return dynamic_cast<TabControlWidget*>(window); }

}  // namespace

LONG CTabCtrl::InsertItem(UINT mask, int item, const char* text, int, LPARAM) {
  TabControlWidget* control = TabWidgetOf(m_hWnd);
  // The cast also yields null for an unbound object, so both cases return -1.
  if (control == nullptr) return -1;
  QString label = (mask & TCIF_TEXT) != 0 ? CString(text).ToQString() : QString();
  return control->InsertItem(item, label);
}

BOOL CTabCtrl::GetItemRect(int item, CRect* rect) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(item),
                                         reinterpret_cast<LPARAM>(rect)));
}

int CTabCtrl::SetCurSel(int item) {
  return static_cast<int>(::SendMessage(m_hWnd, TCM_SETCURSEL, static_cast<WPARAM>(item), 0));
}

int CTabCtrl::GetCurFocus() const {
  return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURFOCUS, 0, 0));
}
