#include "tool/framework/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include "tool/framework/app.h"
#include "tool/framework/cstring.h"
#include "tool/framework/ui_thread.h"

namespace {

MessageBoxObserver g_observer;

struct IconEntry {
  UINT type;
  QMessageBox::Icon icon;
};

constexpr IconEntry ICONS[] = {
    {MB_ICONHAND, QMessageBox::Critical},
    {MB_ICONEXCLAMATION, QMessageBox::Warning},
    {MB_ICONASTERISK, QMessageBox::Information},
};

QMessageBox::Icon IconOf(UINT type) {
  UINT icon = type & MB_ICONMASK;
  if (icon == 0) icon = MB_ICONEXCLAMATION;
  for (const IconEntry& entry : ICONS) {
    if (entry.type == icon) return entry.icon;
  }
  return QMessageBox::Warning;
}

QWidget* OwnerWindow() {
  CWnd* main = AfxGetMainWnd();
  if (main != nullptr && main->m_hWnd != nullptr) return main->m_hWnd;
  return QApplication::activeWindow();
}

int ShowMessageBox(const CString& text, UINT type) {
  QMessageBox box(IconOf(type), CString(AfxGetAppName()).ToQString(), text.ToQString(),
                  QMessageBox::Ok, OwnerWindow());
  if (g_observer) {
    MessageBoxObserver observer = g_observer;
    QTimer::singleShot(0, &box, [&box, observer] { observer(box); });
  }
  box.exec();
  return IDOK;
}

}  // namespace

int AfxMessageBox(const char* text, UINT type) {
  CString copy(text);
  return CallOnUiThread([copy, type] { return ShowMessageBox(copy, type); });
}

void AfxReportOutOfMemory() { AfxMessageBox("Out of memory.", MB_OK | MB_ICONHAND); }

void AfxSetMessageBoxObserver(MessageBoxObserver observer) { g_observer = std::move(observer); }
