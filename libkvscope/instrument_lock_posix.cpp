/*
 * Takes an exclusive flock on one file per instrument name and keeps the holder's text in that
 * same file. Acquire calls Open once, then repeats TryLock while it says BUSY and time is left.
 * The winner writes its text with WriteHolder; a loser reads the holder's with ReadHolder before
 * Close.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kvscope.h"
#include "hostio/hostio.h"
#include "libkvscope/instrument_lock.h"

namespace kvlayer {
namespace {

using kvhost::FolderProblem;
using kvhost::SystemReason;

// The device folder when it exists and is safe; else $XDG_RUNTIME_DIR/kvscope,
// else /tmp/kvscope-<uid>, made 0700 and used only when it is ours alone.
bool LockDirectory(std::string* folder, std::string* detail) {
  std::string device = kvhost::DeviceDirectory();
  struct stat info {};
  if (lstat(device.c_str(), &info) == 0 && FolderProblem(device, false).empty()) {
    *folder = device;
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  *folder = runtime && *runtime ? std::string(runtime) + "/kvscope"
                                : "/tmp/kvscope-" + std::to_string(getuid());
  // A folder that already exists is no failure here; the check below judges old and new ones
  // alike.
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

namespace lockfile {

int Open(const std::string& name, std::string* path, int* status, std::string* detail) {
  std::string folder;
  if (!LockDirectory(&folder, detail)) {
    *status = KV_ERR_IO;
    return -1;
  }
  *path = folder + "/" + name + ".lock";
  // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps an exec'd child
  // from holding the lock on.
  int fd = open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *status = KV_ERR_IO;
    *detail = SystemReason("cannot open the lock file " + *path, errno);
  }
  return fd;
}

Attempt TryLock(int fd, const std::string& path, std::string* detail) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::TAKEN;
  // An interrupted call counts as busy, so Acquire tries again instead of giving up with
  // KV_ERR_IO.
  if (errno == EWOULDBLOCK || errno == EINTR) return Attempt::BUSY;
  *detail = SystemReason("cannot lock " + path, errno);
  return Attempt::FAILED;
}

void Close(int fd) { close(fd); }

// Cutting to 16 bytes drops the earlier holder's text, so a shorter one leaves no old tail.
void WriteHolder(int fd, const std::string& text) {
  // Best effort: a holder that cannot say who it is still holds the lock.
  if (ftruncate(fd, HOLDER_OFFSET) == 0) {
    ssize_t written = pwrite(fd, text.data(), text.size(), HOLDER_OFFSET);
    (void)written;
  }
}

// Empty while a new holder has yet to write; BusyDetail then says "another program".
std::string ReadHolder(int fd) {
  char text[512];
  ssize_t got = pread(fd, text, sizeof text, HOLDER_OFFSET);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
}

std::string ProgramName() {
  char name[64] = "";
  int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  ssize_t got = fd >= 0 ? read(fd, name, sizeof name - 1) : -1;
  if (fd >= 0) close(fd);
  std::string text = got > 0 ? std::string(name, static_cast<size_t>(got)) : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? "a program" : text;
}

int ProcessId() { return static_cast<int>(getpid()); }

}  // namespace lockfile

}  // namespace kvlayer
