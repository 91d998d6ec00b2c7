// The host services that are the same on every system, over the per-platform
// ones of host_posix.cpp or host_win32.cpp.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli/host.h"
#include "cli/host_lock_file.h"

namespace kvscope {
namespace {

constexpr auto LOCK_RETRY = std::chrono::milliseconds(50);

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* why) {
  auto file = OutputFile::Create(path, why);
  if (!file) return false;
  if (std::fwrite(data, 1, size, file->stream()) != size) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return file->Commit(why);
}

std::unique_ptr<InstrumentLock> InstrumentLock::Acquire(const std::string& name,
                                                        double wait_seconds, bool* busy,
                                                        std::string* why) {
  *busy = false;
  std::string file = lockfile::Directory() + "/" + name + ".lock";
  int fd = lockfile::Open(file, why);
  if (fd < 0) return nullptr;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(wait_seconds));
  for (;;) {
    lockfile::Attempt attempt = lockfile::TryLock(fd, file, why);
    if (attempt == lockfile::Attempt::TAKEN) break;
    if (attempt == lockfile::Attempt::FAILED) {
      lockfile::Close(fd);
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *busy = true;
      *why = "another kvscope is using it (lock " + file + ")";
      lockfile::Close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(LOCK_RETRY);
  }
  return std::unique_ptr<InstrumentLock>(new InstrumentLock(fd));
}

InstrumentLock::~InstrumentLock() { lockfile::Close(fd_); }

}  // namespace kvscope
