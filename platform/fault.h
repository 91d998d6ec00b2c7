// Failure injection for the POSIX stand-ins, used by tests to reach the paths
// where an event or a thread cannot be created.
#pragma once

namespace kvplat::fault {

// The next `count` calls of CreateEventA (CreateThread) fail with null.
void FailNextEvents(int count);
void FailNextThreads(int count);

// Consumes one pending failure; true when the call should fail.
bool TakeEventFailure();
bool TakeThreadFailure();

}  // namespace kvplat::fault
