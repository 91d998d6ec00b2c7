// What kvscope needs from the host system beyond standard C++: output files
// replaced durably (its plots and flash images; captures are written by
// libkvscope), stop signals, a closed pipe and a terminal check. host_posix.cpp implements it on POSIX, host_win32.cpp on
// Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kvscope.h"

namespace kvscope {

// True when `stream` (stdout or stderr) is a terminal.
bool IsTerminal(FILE* stream);

// A file written under a temporary name in the target's directory and, on
// Commit, flushed to disk (file and directory) and renamed over the target,
// so a failed write never leaves half a file under the target's name.
class OutputFile {
 public:
  // Null with *why when the temporary file cannot be created.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::string* why);
  ~OutputFile();  // removes the temporary file unless committed

  FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }
  // Flushes, syncs and renames; false with *why on any failure (nothing renamed).
  bool Commit(std::string* why);

 private:
  OutputFile(std::string path, std::string temporary, FILE* stream)
      : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream) {}
  std::string path_;
  std::string temporary_;
  FILE* stream_;
  bool committed_ = false;
};

// Writes `size` bytes to `path` through an OutputFile.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* why);

// Whether a file can be created or replaced at `path` (its directory is
// writable; an existing file there is a writable regular file); false with *why.
bool CheckWritable(const std::string& path, std::string* why);

// What to tell a user after USB instrument `index` did not open, appended to
// "no instrument at USB N": where its device link is looked for and, on
// POSIX, why the device directory is refused when it is.
std::string UsbLinkAdvice(uint32_t index);

// Makes host name resolution usable (WinSock started once on Windows);
// false when the system refuses.
bool StartNetwork();

// A stop request (SIGINT and SIGTERM; Ctrl+C, Ctrl+Break and closing the
// console on Windows) sets a flag and calls `hook(instrument)` (kv_abort: a
// stream ends cleanly, a waiting capture is given up), instead of ending the
// process. `hook` must be safe to call from a signal handler; it may be null.
using StopHook = int (*)(kv_instrument*);
void CatchStopSignals(StopHook hook, kv_instrument* instrument);
bool StopRequested();

// A write to a pipe whose reader has gone fails with EPIPE instead of
// killing the process with SIGPIPE (nothing to do on Windows).
void IgnoreBrokenPipe();
// Whether the last failed write failed because the reader has gone.
bool BrokenPipe();

}  // namespace kvscope
