#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/host.h"

namespace kvscope {
namespace {

volatile std::sig_atomic_t stop_flag = 0;
StopHook volatile stop_hook = nullptr;
kv_instrument* volatile instrument_to_abort = nullptr;

void OnStopSignal(int) {
  stop_flag = 1;
  if (stop_hook != nullptr) stop_hook(instrument_to_abort);
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  close(fd);
  return ok;
}

// The directory device links are looked for in: $KV_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/q5102, else /tmp/q5102-<uid>.
std::string DeviceDirectory() {
  if (const char* dir = std::getenv("KV_DEVICE_DIR"); dir && *dir) return dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/q5102";
  }
  return "/tmp/q5102-" + std::to_string(getuid());
}

// Why the device directory would be refused (a symbolic link, not ours, open
// to group or others, not a directory); empty when it is missing or
// acceptable. The libraries look at the name itself, never through a link:
// a link could be turned to another user's folder between check and use.
std::string DeviceDirectoryProblem(const std::string& directory) {
  struct stat info {};
  if (lstat(directory.c_str(), &info) != 0) return "";
  if (S_ISLNK(info.st_mode)) {
    return directory + " is a symbolic link, and device links are only used from a real "
                       "directory (one no link can redirect): name the directory itself";
  }
  if (!S_ISDIR(info.st_mode)) return directory + " is not a directory";
  if (info.st_uid != getuid()) {
    return directory + " belongs to user " + std::to_string(info.st_uid) +
           ", not to you; device links are only used from your own directory";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return directory + " is writable by group or others (chmod 700 it)";
  }
  return "";
}

}  // namespace

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "an output file name is empty";
    return nullptr;
  }
  std::string temporary = path + ".tmp-" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (stream == nullptr) {
    *why = Errno("cannot create " + path);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(path, temporary, stream));
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_) unlink(temporary_.c_str());
}

bool OutputFile::Commit(std::string* why) {
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
  written = (std::fclose(stream_) == 0) && written;
  stream_ = nullptr;
  if (!written) {
    *why = Errno("cannot write " + path_);
    return false;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    *why = Errno("cannot rename the new " + path_ + " into place");
    return false;
  }
  committed_ = true;
  if (!SyncDirectory(DirectoryOf(path_))) {
    *why = Errno("cannot sync the directory of " + path_);
    return false;
  }
  return true;
}

bool CheckWritable(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "an output file name is empty";
    return false;
  }
  std::string directory = DirectoryOf(path);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      *why = path + " exists and is not a regular file";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      *why = Errno("cannot write " + path);
      return false;
    }
  }
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    *why = Errno("cannot create files in " + directory);
    return false;
  }
  return true;
}

std::string UsbLinkAdvice(uint32_t) {
  std::string directory = DeviceDirectory();
  std::string problem = DeviceDirectoryProblem(directory);
  if (!problem.empty()) return ": the device directory is refused: " + problem;
  return " (is kvsim running? device links are looked for in " + directory +
         ", from $KV_DEVICE_DIR, $XDG_RUNTIME_DIR/q5102 or /tmp/q5102-<uid>)";
}

bool StartNetwork() { return true; }

void CatchStopSignals(StopHook hook, kv_instrument* instrument) {
  instrument_to_abort = instrument;
  stop_hook = hook;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stop_flag != 0; }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

bool BrokenPipe() { return errno == EPIPE; }

}  // namespace kvscope
