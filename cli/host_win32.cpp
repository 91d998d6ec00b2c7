#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/host.h"

namespace kvscope {
namespace {

constexpr int WINSOCK_VERSION_2_2 = 0x0202;

volatile LONG stop_flag = 0;
StopHook volatile stop_hook = nullptr;
kv_instrument* volatile instrument_to_abort = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  InterlockedExchange(&stop_flag, 1);
  if (stop_hook != nullptr) stop_hook(instrument_to_abort);
  return TRUE;
}

// The folder part of a path with either separator; "C:\" and "/" stay whole.
std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string SystemError(const std::string& what) {
  return what + ": system error " + std::to_string(GetLastError());
}

}  // namespace

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "an output file name is empty";
    return nullptr;
  }
  std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId());
  int fd = -1;
  _sopen_s(&fd, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
           _SH_DENYWR, _S_IREAD | _S_IWRITE);
  FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (stream == nullptr) {
    *why = Errno("cannot create " + path);
    if (fd >= 0) _close(fd);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(path, temporary, stream));
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_) DeleteFileA(temporary_.c_str());
}

// FlushFileBuffers puts the data on disk; the write-through rename does the
// same for the new name, so no separate folder sync is needed.
bool OutputFile::Commit(std::string* why) {
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_) &&
                 FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)))) != 0;
  written = (std::fclose(stream_) == 0) && written;
  stream_ = nullptr;
  if (!written) {
    *why = SystemError("cannot write " + path_);
    return false;
  }
  if (!MoveFileExA(temporary_.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *why = SystemError("cannot rename the new " + path_ + " into place");
    return false;
  }
  committed_ = true;
  return true;
}

bool CheckWritable(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "an output file name is empty";
    return false;
  }
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      *why = path + " exists and is not a regular file";
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      *why = "cannot write " + path + ": it is read-only";
      return false;
    }
  }
  std::string directory = DirectoryOf(path);
  DWORD folder = GetFileAttributesA(directory.c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *why = "cannot create files in " + directory + ": no such folder";
    return false;
  }
  return true;
}

std::string UsbLinkAdvice(uint32_t index) {
  return " (is the instrument plugged in and its USB driver installed? its link is \\\\.\\q5102-" +
         std::to_string(index) + ")";
}

bool StartNetwork() {
  static const bool STARTED = [] {
    WSADATA data;
    return WSAStartup(WINSOCK_VERSION_2_2, &data) == 0;
  }();
  return STARTED;
}

void CatchStopSignals(StopHook hook, kv_instrument* instrument) {
  instrument_to_abort = instrument;
  stop_hook = hook;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StopRequested() { return InterlockedCompareExchange(&stop_flag, 0, 0) != 0; }

// Windows raises no signal for a closed pipe: the write fails with EINVAL or EPIPE.
void IgnoreBrokenPipe() {}

bool BrokenPipe() { return errno == EPIPE || errno == EINVAL; }

}  // namespace kvscope
