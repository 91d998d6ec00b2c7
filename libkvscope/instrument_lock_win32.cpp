/*
 * Takes an exclusive lock on one byte of a file per instrument name, with the holder's text
 * further on in that file. The steps run as Acquire calls them: Open, TryLock until taken or out
 * of time, then WriteHolder for the winner or ReadHolder and Close for a loser. WriteHolder and
 * ReadHolder both move the descriptor's file position, so each seeks first.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

#include "kvscope.h"
#include "hostio/hostio.h"
#include "libkvscope/instrument_lock.h"

namespace kvlayer {
namespace {

using kvhost::SystemReason;

// %TEMP%\kvscope: per user on Windows, made on first use.
std::string LockDirectory() {
  char temp[MAX_PATH + 1] = {};
  DWORD length = GetTempPathA(sizeof temp, temp);
  std::string dir = (length == 0 || length > MAX_PATH) ? std::string(".\\") : std::string(temp);
  dir += "kvscope";
  // The result is not needed: an existing folder is fine, and a missing one makes the open in Open
  // fail.
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

}  // namespace

namespace lockfile {

int Open(const std::string& name, std::string* path, int* status, std::string* detail) {
  *path = LockDirectory() + "\\" + name + ".lock";
  int fd = -1;
  // _SH_DENYNO lets several programs have the file open, so they compete at the lock and a loser
  // can still read the holder's text.
  _sopen_s(&fd, path->c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
           _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    *status = KV_ERR_IO;
    *detail = SystemReason("cannot open the lock file " + *path, errno);
  }
  return fd;
}

// One byte locked at offset 0 stands for the whole file.
Attempt TryLock(int fd, const std::string& path, std::string* detail) {
  OVERLAPPED at{};
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return Attempt::TAKEN;
  }
  if (GetLastError() == ERROR_LOCK_VIOLATION) return Attempt::BUSY;
  *detail = kvhost::LastErrorReason("cannot lock " + path);
  return Attempt::FAILED;
}

void Close(int fd) { _close(fd); }

void WriteHolder(int fd, const std::string& text) {
  if (_chsize_s(fd, HOLDER_OFFSET) == 0 && _lseeki64(fd, HOLDER_OFFSET, SEEK_SET) == HOLDER_OFFSET) {
    _write(fd, text.data(), static_cast<unsigned>(text.size()));
  }
}

std::string ReadHolder(int fd) {
  char text[512];
  if (_lseeki64(fd, HOLDER_OFFSET, SEEK_SET) != HOLDER_OFFSET) return "";
  int got = _read(fd, text, sizeof text);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
}

std::string ProgramName() {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, length);
  // Without a separator find_last_of gives npos, and npos + 1 is 0, which keeps the whole name.
  // "C:\tools\kvview.exe" becomes "kvview.exe", then "kvview".
  name = name.substr(name.find_last_of("\\/") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name.empty() ? "a program" : name;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace lockfile

}  // namespace kvlayer
