// The per-platform steps under InstrumentLock (host_common.cpp): one lock file
// per instrument in a per-user folder, opened once and locked without waiting.
#pragma once

#include <string>

namespace kvscope::lockfile {

enum class Attempt { TAKEN, BUSY, FAILED };

// The folder the lock files live in, made when missing.
std::string Directory();
// Opens or creates the lock file; -1 with *why on failure.
int Open(const std::string& path, std::string* why);
// One attempt at the exclusive lock; *why on FAILED.
Attempt TryLock(int fd, const std::string& path, std::string* why);
// Closes the file, which releases its lock.
void Close(int fd);

}  // namespace kvscope::lockfile
