#include "tool/framework/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "tool/framework/app.h"
#include "tool/framework/cstring.h"
#include "tool/framework/ui_thread.h"

namespace {

MessageBoxObserver g_observer;
MessageBoxStandIn g_stand_in;
// The boxes shown now, innermost last (UI thread only).
std::vector<QMessageBox*> g_open_boxes;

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
    // The zero timer fires only once exec() runs its event loop. Having the box as context cancels
    // the call if the box is gone by then, and the copied observer survives a change of the hook.
    QTimer::singleShot(0, &box, [&box, observer] { observer(box); });
  }
  g_open_boxes.push_back(&box);
  box.exec();
  g_open_boxes.erase(std::find(g_open_boxes.begin(), g_open_boxes.end(), &box));
  return IDOK;
}

}  // namespace

int AfxMessageBox(const char* text, UINT type) {
  if (g_stand_in) return g_stand_in(text, type);
  CString copy(text);
  return CallOnUiThread([copy, type] { return ShowMessageBox(copy, type); });
}

int AfxEndMessageBoxes(const char* text) {
  QString wanted = CString(text).ToQString();
  int closed = 0;
  // done() only makes exec() return later, and the entry is erased after that, so the list keeps
  // its shape during this loop. The visibility test skips boxes already closed but still listed.
  for (QMessageBox* box : g_open_boxes) {
    if (box->text() != wanted || !box->isVisible()) continue;
    box->done(QMessageBox::Ok);
    ++closed;
  }
  return closed;
}

void AfxReportOutOfMemory() { AfxMessageBox("Out of memory.", MB_OK | MB_ICONHAND); }

void AfxSetMessageBoxObserver(MessageBoxObserver observer) { g_observer = std::move(observer); }

void AfxSetMessageBoxStandIn(MessageBoxStandIn stand_in) { g_stand_in = std::move(stand_in); }
