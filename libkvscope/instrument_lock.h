// The per-instrument lock every program that uses the layer shares.
// instrument_lock_posix.cpp implements its steps on POSIX,
// instrument_lock_win32.cpp on Windows.
#pragma once

#include <memory>
#include <string>

namespace kvlayer {

// An exclusive advisory lock on one instrument, shared by every program
// that uses the layer; released when destroyed or when the process ends.
class InstrumentLock {
 public:
  // Takes the lock `name` ("usb-0"), trying for `wait_s` seconds. Null with
  // *status (KV_ERR_BUSY when another holder has it, KV_ERR_IO when no safe
  // lock folder or file can be had) and *detail on failure.
  static std::unique_ptr<InstrumentLock> Acquire(const std::string& name, double wait_s,
                                                 int* status, std::string* detail);
  ~InstrumentLock();
  InstrumentLock(const InstrumentLock&) = delete;
  InstrumentLock& operator=(const InstrumentLock&) = delete;

  // Tells programs that find the instrument busy how to reach it through
  // this one (a server's "tcp:HOST:PORT"); "" says nothing more.
  void SetReach(const std::string& reach);

 private:
  explicit InstrumentLock(int fd) : fd_(fd) {}
  int fd_;
};

// The per-platform steps under InstrumentLock: the lock file of `name` in a
// safe per-user folder, one attempt at its exclusive lock, and its release.
namespace lockfile {
enum class Attempt { TAKEN, BUSY, FAILED };
// Opens or creates the lock file; -1 with *status and *detail on failure.
int Open(const std::string& name, std::string* path, int* status, std::string* detail);
Attempt TryLock(int fd, const std::string& path, std::string* detail);
void Close(int fd);
// Who holds the lock, in the file beside the lock itself (from HOLDER_OFFSET
// on, so the byte Windows locks stays apart): written by the holder, read by
// a program that finds it busy.
constexpr long HOLDER_OFFSET = 16;
void WriteHolder(int fd, const std::string& text);
std::string ReadHolder(int fd);
// The running program's name ("kvscope", "kvview").
std::string ProgramName();
int ProcessId();
}  // namespace lockfile

}  // namespace kvlayer
