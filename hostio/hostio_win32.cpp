#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "hostio/hostio.h"

namespace kvhost {
namespace {

constexpr int WINSOCK_VERSION_2_2 = 0x0202;
constexpr int CREATE_ATTEMPTS = 100;

std::atomic<unsigned> temporary_counter{0};

}  // namespace

std::string LastErrorReason(const std::string& what) {
  return what + ": system error " + std::to_string(GetLastError());
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool StartNetwork() {
  static const bool STARTED = [] {
    WSADATA data;
    return WSAStartup(WINSOCK_VERSION_2_2, &data) == 0;
  }();
  return STARTED;
}

std::string UsbLinkAdvice(uint32_t index) {
  return " (is the instrument plugged in and its USB driver installed? its link is \\\\.\\q5102-" +
         std::to_string(index) + ")";
}

InputStatus OpenInputFile(const std::string& path, uint64_t max_size, const std::string& what, FILE** out,
                          std::string* detail) {
  // A pipe, console or device name, or a folder, is refused before it is opened.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    *detail = path + " is a folder or device, not a regular file: " + what + " must be one";
    return InputStatus::REFUSED;
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *detail = SystemReason("cannot open " + path, errno);
    return InputStatus::SYSTEM;
  }
  struct _stat64 info {};
  if (_fstat64(_fileno(in), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(in);
    *detail = path + " is not a regular file: " + what + " must be one";
    return InputStatus::REFUSED;
  }
  if (max_size != 0 && static_cast<uint64_t>(info.st_size) > max_size) {
    std::fclose(in);
    *detail = TooLarge(path, static_cast<uint64_t>(info.st_size), max_size, what);
    return InputStatus::REFUSED;
  }
  *out = in;
  return InputStatus::OPENED;
}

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
    *detail = LastErrorReason("cannot write " + path_);
    return false;
  }
  if (!MoveFileExA(temporary_.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *detail = LastErrorReason("cannot rename the new " + path_ + " into place");
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace kvhost
