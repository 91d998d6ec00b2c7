// AfxMessageBox: a modal message box owned by the main window, captioned
// with the application's name. Callable from any thread; from a worker it
// runs on the UI thread and the worker waits until it is dismissed.
#pragma once

#include <QMessageBox>
#include <functional>

#include "tool/framework/afx_types.h"

// MB_OK with an MB_ICON* value; without one the box shows the warning icon.
// Returns IDOK.
int AfxMessageBox(const char* text, UINT type = MB_OK);

// The platform's report of a failed allocation.
void AfxReportOutOfMemory();

// Test hook: `observer` is called on the UI thread with every message box
// once it is shown. The box stays open until someone presses one of its
// buttons (the observer may, at once or later). Null removes the hook.
using MessageBoxObserver = std::function<void(QMessageBox& box)>;
void AfxSetMessageBoxObserver(MessageBoxObserver observer);
