// A stop request from outside as the program's own event instead of the end
// of the process: SIGINT, SIGTERM and, when asked, SIGHUP on POSIX; Ctrl+C,
// Ctrl+Break and closing the console on Windows. The handler only records
// the request, calls the hook and, on POSIX, writes the signal's number as
// one byte into a pipe that a poll loop, a Qt notifier or WaitForStop()
// reads. One installation at a time in a process.
// stop_signals_common.cpp over stop_signals_posix.cpp or stop_signals_win32.cpp.
#pragma once

#include <string>

namespace kvhost {

// Installs the handlers (with SIGHUP too when `hangup`). False with *why,
// the signals left as they were, when an installation is in place already
// or the pipe cannot be made.
bool CatchStopSignals(bool hangup, std::string* why);

// Gives the signals their default actions again and closes the pipe; a
// later CatchStopSignals() installs afresh.
void ReleaseStopSignals();

// What the handler calls at each stop request, with `user`; it must be
// safe to call there (kv_abort is). Null: nothing.
void SetStopHook(void (*hook)(void* user), void* user);

// Whether a stop request came since the installation.
bool StopRequested();

// POSIX: readable once per stop signal, one byte holding its number; -1
// while nothing is installed, and on Windows.
int StopDescriptor();

// Keeps the stop signals off the calling thread and the threads it starts
// next (they inherit the mask), so a signal interrupts none of their calls;
// WaitForStop() then takes them with sigwait. Nothing on Windows.
void HoldStopSignals();

// Waits until a stop request comes (the flag set and the hook called as by
// the handler); the signal's number on POSIX, 0 on Windows.
int WaitForStop();

#if !defined(_WIN32)
// Ends the process as the default action of `signal` would, now.
[[noreturn]] void EndBySignal(int signal);
#endif

}  // namespace kvhost
