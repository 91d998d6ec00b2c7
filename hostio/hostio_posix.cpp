#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "hostio/hostio.h"

namespace kvhost {
namespace {

constexpr int CREATE_ATTEMPTS = 100;

bool SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  close(fd);
  return ok;
}

// Creates a temporary beside `path` under a fresh random name, exclusively
// (O_EXCL: an existing file or a planted link makes the attempt fail, and
// another name is tried), with 0666 less the umask like any new file; the
// umask is never changed, which would race with other threads. The
// descriptor, or -1 with errno.
int OpenTemporary(const std::string& path, std::string* temporary) {
  std::random_device random;
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    *temporary = path + suffix;
    int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string DeviceDirectory() {
  if (const char* dir = std::getenv("KV_DEVICE_DIR"); dir && *dir) return dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/q5102";
  }
  return "/tmp/q5102-" + std::to_string(getuid());
}

std::string FolderProblem(const std::string& folder, bool missing_ok) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    return missing_ok && errno == ENOENT ? "" : SystemReason(folder, errno);
  }
  if (S_ISLNK(info.st_mode)) {
    return folder + " is a symbolic link, and only a real directory is used (one no link can "
                    "redirect)";
  }
  if (!S_ISDIR(info.st_mode)) return folder + " is not a directory";
  if (info.st_uid != getuid()) {
    return folder + " belongs to user " + std::to_string(info.st_uid) +
           ", not to you; only your own directory is used";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return folder + " is writable by group or others (chmod 700 it)";
  }
  return "";
}

std::string UsbLinkAdvice(uint32_t) {
  std::string directory = DeviceDirectory();
  std::string problem = FolderProblem(directory, true);
  if (!problem.empty()) return ": the device directory is refused: " + problem;
  return " (no device link in " + directory +
         ", from $KV_DEVICE_DIR, $XDG_RUNTIME_DIR/q5102 or /tmp/q5102-<uid>, and no configured "
         "USB device: is the instrument or kvsim running?)";
}

bool StartNetwork() { return true; }

namespace {

struct FileKind {
  mode_t type;
  const char* name;
};
constexpr FileKind FILE_KINDS[] = {{S_IFIFO, "a FIFO"},          {S_IFDIR, "a folder"},
                                   {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
                                   {S_IFSOCK, "a socket"}};

const char* KindOf(mode_t mode) {
  for (const FileKind& k : FILE_KINDS) {
    if ((mode & S_IFMT) == k.type) return k.name;
  }
  return "not a plain file";
}

}  // namespace

InputStatus OpenInputFile(const std::string& path, uint64_t max_size, const std::string& what, FILE** out,
                          std::string* detail) {
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *detail = SystemReason("cannot open " + path, errno);
    return InputStatus::SYSTEM;
  }
  struct stat info {};
  InputStatus status = InputStatus::OPENED;
  if (fstat(fd, &info) != 0) {
    *detail = SystemReason("cannot read " + path, errno);
    status = InputStatus::SYSTEM;
  } else if (!S_ISREG(info.st_mode)) {
    *detail = path + " is " + KindOf(info.st_mode) + ", not a regular file: " + what + " must be one";
    status = InputStatus::REFUSED;
  } else if (max_size != 0 && static_cast<uint64_t>(info.st_size) > max_size) {
    *detail = TooLarge(path, static_cast<uint64_t>(info.st_size), max_size, what);
    status = InputStatus::REFUSED;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || (*out = fdopen(fd, "rb")) == nullptr) {
    *detail = SystemReason("cannot read " + path, errno);
    status = InputStatus::SYSTEM;
  }
  if (status != InputStatus::OPENED) close(fd);
  return status;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* detail) {
  if (path.empty()) {
    *detail = "an output file name is empty";
    return nullptr;
  }
  std::string temporary;
  int fd = OpenTemporary(path, &temporary);
  FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (stream == nullptr) {
    *detail = SystemReason("cannot create " + path, errno);
    if (fd >= 0) {
      close(fd);
      unlink(temporary.c_str());
    }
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

}  // namespace kvhost
