// Failure injection for the POSIX stand-ins, used by tests to reach the paths
// where an event, a thread, a WinSock start-up or a socket cannot be created.
#pragma once

namespace kvplat::fault {

// The next `count` calls of CreateEventA (CreateThread) fail with null.
void FailNextEvents(int count);
void FailNextThreads(int count);
// The next `count` calls of WSAStartup (socket) fail.
void FailNextStartups(int count);
void FailNextSockets(int count);

// Consumes one pending failure; true when the call should fail.
bool TakeEventFailure();
bool TakeThreadFailure();
bool TakeStartupFailure();
bool TakeSocketFailure();

}  // namespace kvplat::fault
