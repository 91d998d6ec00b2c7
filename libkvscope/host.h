// What the layer needs from the host system beyond standard C++: the shared
// services of hostio/ (output files, host name resolution, the device
// folder) and the per-instrument lock, which is the layer's own.
// host_posix.cpp implements the lock's steps on POSIX, host_win32.cpp on Windows.
#pragma once

#include <memory>
#include <string>

#include "hostio/hostio.h"

namespace kvlayer {

using kvhost::OutputFile;
using kvhost::ResolveIPv4;
using kvhost::SystemReason;
using kvhost::UsbLinkAdvice;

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
}  // namespace lockfile

}  // namespace kvlayer
