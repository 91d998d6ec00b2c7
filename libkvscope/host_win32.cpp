#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "kvscope.h"
#include "libkvscope/host.h"

namespace kvlayer {
namespace {

constexpr int WINSOCK_VERSION_2_2 = 0x0202;
constexpr int CREATE_ATTEMPTS = 100;

std::atomic<unsigned> temporary_counter{0};

std::string SystemError(const std::string& what) {
  return what + ": system error " + std::to_string(GetLastError());
}

bool StartNetwork() {
  static const bool STARTED = [] {
    WSADATA data;
    return WSAStartup(WINSOCK_VERSION_2_2, &data) == 0;
  }();
  return STARTED;
}

// %TEMP%\kvscope: per user on Windows, made on first use.
std::string LockDirectory() {
  char temp[MAX_PATH + 1] = {};
  DWORD length = GetTempPathA(sizeof temp, temp);
  std::string dir = (length == 0 || length > MAX_PATH) ? std::string(".\\") : std::string(temp);
  dir += "kvscope";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

}  // namespace

bool ResolveIPv4(const std::string& host, std::string* dotted) {
  if (!StartNetwork()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  char text[INET_ADDRSTRLEN];
  auto* address = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  if (ok) *dotted = text;
  return ok;
}

std::string UsbLinkAdvice(uint32_t index) {
  return " (is the instrument plugged in and its USB driver installed? its link is \\\\.\\q5102-" +
         std::to_string(index) + ")";
}

namespace lockfile {

int Open(const std::string& name, std::string* path, int* status, std::string* detail) {
  *path = LockDirectory() + "\\" + name + ".lock";
  int fd = -1;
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
  *detail = SystemError("cannot lock " + path);
  return Attempt::FAILED;
}

void Close(int fd) { _close(fd); }

}  // namespace lockfile

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* detail) {
  if (path.empty()) {
    *detail = "an output file name is empty";
    return nullptr;
  }
  // A fresh name created exclusively (_O_EXCL): an existing file is never reused.
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(temporary_counter++);
    int fd = -1;
    _sopen_s(&fd, temporary.c_str(),
             _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
             _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EEXIST) continue;
    FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream == nullptr) {
      *detail = SystemReason("cannot create " + path, errno);
      if (fd >= 0) _close(fd);
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(path, temporary, stream));
  }
  *detail = "cannot create " + path + ": no free temporary name beside it";
  return nullptr;
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_) DeleteFileA(temporary_.c_str());
}

// FlushFileBuffers puts the data on disk; the write-through rename does the
// same for the new name, so no separate folder sync is needed.
bool OutputFile::Commit(std::string* detail) {
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_) &&
                 FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)))) != 0;
  written = (std::fclose(stream_) == 0) && written;
  stream_ = nullptr;
  if (!written) {
    *detail = SystemError("cannot write " + path_);
    return false;
  }
  if (!MoveFileExA(temporary_.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *detail = SystemError("cannot rename the new " + path_ + " into place");
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace kvlayer
