/*
 * Turns console control events into stop requests. CatchStopSignals creates the event object,
 * clears earlier requests and registers the handler. The handler records the request before it
 * sets the event, so a woken WaitForStop finds the flag already set. ReleaseStopSignals
 * unregisters the handler but keeps the event object for the next installation.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "hostio/stop_request.h"
#include "hostio/stop_signals.h"

namespace kvhost {
namespace {

std::atomic<bool> installed{false};
HANDLE stop_event = nullptr;  // set at each request, for WaitForStop

// Runs on a thread of its own that Windows starts for the console event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  NoteStopRequest();
  if (stop_event != nullptr) SetEvent(stop_event);
  return TRUE;
}

}  // namespace

bool CatchStopSignals(bool, std::string* why) {
  if (installed.exchange(true)) {
    *why = "the stop signals are caught already";
    return false;
  }
  if (stop_event == nullptr) stop_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ResetStopRequest();
  if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
    installed = false;
    *why = "cannot catch the console's stop events";
    return false;
  }
  return true;
}

void ReleaseStopSignals() {
  if (!installed.exchange(false)) return;
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  SetStopHook(nullptr, nullptr);
}

int StopDescriptor() { return -1; }

void HoldStopSignals() {}

// The event resets itself after one wake-up, so the flag decides: a request made earlier returns
// at once, and a leftover signal only causes another look.
int WaitForStop() {
  while (!StopRequested() && stop_event != nullptr) WaitForSingleObject(stop_event, INFINITE);
  return 0;
}

}  // namespace kvhost
