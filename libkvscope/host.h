// What the layer needs from the host system beyond standard C++: host name
// resolution, the per-instrument lock and output files replaced durably.
// host_posix.cpp implements it on POSIX, host_win32.cpp on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kvlayer {

// `host` as dotted IPv4 text; false when it does not resolve.
bool ResolveIPv4(const std::string& host, std::string* dotted);

// What to add to "no instrument at usb:N": where its device link is looked
// for and why the device folder is refused when it is.
std::string UsbLinkAdvice(uint32_t index);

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

// A file written under a temporary name created exclusively in the target's
// folder (never following a planted link) and, on Commit, synced and renamed
// over the target, so a failed write never leaves half a file there.
class OutputFile {
 public:
  // Null with *detail (the system's reason) when the temporary cannot be made.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::string* detail);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }
  // Flushes, syncs and renames; false with *detail on any failure (nothing renamed).
  bool Commit(std::string* detail);

 private:
  OutputFile(std::string path, std::string temporary, FILE* stream)
      : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream) {}
  std::string path_;
  std::string temporary_;
  FILE* stream_;
  bool committed_ = false;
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

// "cannot open x: No such file or directory": `what` and the system's reason for errno.
std::string SystemReason(const std::string& what, int error);

}  // namespace kvlayer
