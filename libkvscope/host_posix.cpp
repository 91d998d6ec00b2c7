#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kvscope.h"
#include "libkvscope/host.h"

namespace kvlayer {
namespace {

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  close(fd);
  return ok;
}

// The folder device links are looked for in: $KV_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/q5102, else /tmp/q5102-<uid>.
std::string DeviceDirectory() {
  if (const char* dir = std::getenv("KV_DEVICE_DIR"); dir && *dir) return dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/q5102";
  }
  return "/tmp/q5102-" + std::to_string(getuid());
}

// Why a folder is not safe to keep locks or links in (not a real folder,
// not ours, writable by others); "" when it is, or when it is missing and
// `missing_ok`.
std::string FolderProblem(const std::string& folder, bool missing_ok) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    return missing_ok && errno == ENOENT ? "" : SystemReason(folder, errno);
  }
  if (S_ISLNK(info.st_mode)) return folder + " is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a directory";
  if (info.st_uid != getuid()) {
    return folder + " belongs to user " + std::to_string(info.st_uid) + ", not to you";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return folder + " is writable by group or others (chmod 700 it)";
  }
  return "";
}

// The device folder when it exists and is safe; else $XDG_RUNTIME_DIR/kvscope,
// else /tmp/kvscope-<uid>, made 0700 and used only when it is ours alone.
bool LockDirectory(std::string* folder, std::string* detail) {
  std::string device = DeviceDirectory();
  struct stat info {};
  if (lstat(device.c_str(), &info) == 0 && FolderProblem(device, false).empty()) {
    *folder = device;
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  *folder = runtime && *runtime ? std::string(runtime) + "/kvscope"
                                : "/tmp/kvscope-" + std::to_string(getuid());
  if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
    *detail = SystemReason("cannot make the lock folder " + *folder, errno);
    return false;
  }
  std::string problem = FolderProblem(*folder, false);
  if (!problem.empty()) {
    *detail = "refusing the lock folder: " + problem +
              "; remove it or set XDG_RUNTIME_DIR to a folder of your own";
    return false;
  }
  return true;
}

}  // namespace

bool ResolveIPv4(const std::string& host, std::string* dotted) {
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

std::string UsbLinkAdvice(uint32_t) {
  std::string directory = DeviceDirectory();
  std::string problem = FolderProblem(directory, true);
  if (!problem.empty()) return ": the device folder is refused: " + problem;
  return " (no device link in " + directory +
         ", from $KV_DEVICE_DIR, $XDG_RUNTIME_DIR/q5102 or /tmp/q5102-<uid>, and no configured "
         "USB device: is the instrument or kvsim running?)";
}

namespace lockfile {

int Open(const std::string& name, std::string* path, int* status, std::string* detail) {
  std::string folder;
  if (!LockDirectory(&folder, detail)) {
    *status = KV_ERR_IO;
    return -1;
  }
  *path = folder + "/" + name + ".lock";
  int fd = open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *status = KV_ERR_IO;
    *detail = SystemReason("cannot open the lock file " + *path, errno);
  }
  return fd;
}

Attempt TryLock(int fd, const std::string& path, std::string* detail) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::TAKEN;
  if (errno == EWOULDBLOCK || errno == EINTR) return Attempt::BUSY;
  *detail = SystemReason("cannot lock " + path, errno);
  return Attempt::FAILED;
}

void Close(int fd) { close(fd); }

}  // namespace lockfile

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* detail) {
  if (path.empty()) {
    *detail = "an output file name is empty";
    return nullptr;
  }
  // mkstemp creates the name exclusively (O_EXCL): a planted link makes it fail.
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *detail = SystemReason("cannot create " + path, errno);
    return nullptr;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    *detail = SystemReason("cannot create " + path, errno);
    close(fd);
    unlink(temporary.c_str());
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(path, temporary, stream));
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_) unlink(temporary_.c_str());
}

bool OutputFile::Commit(std::string* detail) {
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
  int error = errno;
  written = (std::fclose(stream_) == 0) && written;
  stream_ = nullptr;
  if (!written) {
    *detail = SystemReason("cannot write " + path_, error != 0 ? error : errno);
    return false;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    *detail = SystemReason("cannot rename the new " + path_ + " into place", errno);
    return false;
  }
  committed_ = true;
  if (!SyncDirectory(DirectoryOf(path_))) {
    *detail = SystemReason("cannot sync the folder of " + path_, errno);
    return false;
  }
  return true;
}

}  // namespace kvlayer
