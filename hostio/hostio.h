// The host services libkvscope and kvscope share: an output file replaced
// durably, the system's reason for a failure, the folder device links are
// looked for in and what to tell a user when none is there, and host name
// resolution. hostio_posix.cpp implements the platform part on POSIX,
// hostio_win32.cpp on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kvhost {

// "cannot open x: No such file or directory": `what` and the system's reason
// for the errno value `error`.
std::string SystemReason(const std::string& what, int error);

// "x has 9 bytes: a calibration file holds at most 8": the refusal of a file by its size.
std::string TooLarge(const std::string& path, uint64_t size, uint64_t max_size, const std::string& what);

// The folder part of `path` ("." when it has none; the root stays whole).
// Windows takes either separator and keeps "C:\" whole.
std::string DirectoryOf(const std::string& path);

// A file written under a temporary name created exclusively in the target's
// folder (never following a planted link, never reusing a file) and, on
// Commit, synced and renamed over the target, so a failed write never leaves
// half a file there.
class OutputFile {
 public:
  // Null with *detail (the system's reason) when the temporary cannot be made.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::string* detail);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }
  // Flushes, syncs and renames; false with *detail on any failure (nothing
  // renamed, or renamed but its folder not synced).
  bool Commit(std::string* detail);

 private:
  OutputFile(std::string path, std::string temporary, FILE* stream)
      : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream) {}
  std::string path_;
  std::string temporary_;
  FILE* stream_;
  bool committed_ = false;
};

// How opening an input file went: opened, the system failed (its reason),
// or refused here (not a regular file, or larger than allowed).
enum class InputStatus { OPENED, SYSTEM, REFUSED };

// Opens `path` for reading when it is a regular file of at most `max_size`
// bytes (0: any size). A FIFO, device or folder is refused without waiting
// on it (a FIFO would block for ever), and a larger file by its size before
// a byte is read. `what` names the file in messages ("a calibration file").
// *out is the open file (the caller closes it) when OPENED; else *detail says why.
InputStatus OpenInputFile(const std::string& path, uint64_t max_size, const std::string& what, FILE** out,
                          std::string* detail);

// The whole of such a file in *text.
InputStatus ReadInputFile(const std::string& path, uint64_t max_size, const std::string& what,
                          std::string* text, std::string* detail);

// Makes sockets and host name resolution usable (WinSock started once on
// Windows); false when the system refuses.
bool StartNetwork();

// This machine's host name; "localhost" when the system gives none.
std::string HostName();

// `host` (a name or dotted text) as dotted IPv4 text in *dotted; false when
// it does not resolve to an IPv4 address.
bool ResolveIPv4(const std::string& host, std::string* dotted);

// What to append to "no instrument at USB N": where its device link is
// looked for, or why the device folder is refused when it is (POSIX).
std::string UsbLinkAdvice(uint32_t index);

#if defined(_WIN32)
// "cannot lock x: system error 33": `what` and GetLastError()'s code.
std::string LastErrorReason(const std::string& what);
#else
// The folder device links are looked for in: $KV_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/q5102, else /tmp/q5102-<uid>.
std::string DeviceDirectory();

// Why `folder` is not safe to keep device links or locks in (a symbolic
// link, not a directory, not ours, writable by group or others); "" when it
// is safe, or when it is missing and `missing_ok`. The name itself is looked
// at, never through a link: a link could be turned to another user's folder
// between check and use.
std::string FolderProblem(const std::string& folder, bool missing_ok);
#endif

}  // namespace kvhost
