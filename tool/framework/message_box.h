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

// Closes every open message box that shows `text`, as if its OK button was
// pressed (UI thread). Returns the number closed.
int AfxEndMessageBoxes(const char* text);

// The platform's report of a failed allocation.
void AfxReportOutOfMemory();

// Test hook: `observer` is called on the UI thread with every message box
// once it is shown. The box stays open until someone presses one of its
// buttons (the observer may, at once or later). Null removes the hook.
using MessageBoxObserver = std::function<void(QMessageBox& box)>;
void AfxSetMessageBoxObserver(MessageBoxObserver observer);

// Test hook for programs without windows (the fuzz targets): when set, every
// AfxMessageBox is answered by `stand_in` on the calling thread with the
// box's text and type, and no box is built. Null removes the hook.
using MessageBoxStandIn = std::function<int(const char* text, UINT type)>;
void AfxSetMessageBoxStandIn(MessageBoxStandIn stand_in);
