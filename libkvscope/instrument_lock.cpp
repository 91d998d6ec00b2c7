// The instrument lock over the per-platform lock-file steps of
// instrument_lock_posix.cpp or instrument_lock_win32.cpp.
#include <chrono>
#include <thread>

#include "kvscope.h"
#include "libkvscope/instrument_lock.h"

namespace kvlayer {
namespace {

constexpr auto LOCK_RETRY = std::chrono::milliseconds(20);

}  // namespace

std::unique_ptr<InstrumentLock> InstrumentLock::Acquire(const std::string& name, double wait_s,
                                                        int* status, std::string* detail) {
  std::string path;
  int fd = lockfile::Open(name, &path, status, detail);
  if (fd < 0) return nullptr;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(wait_s));
  for (;;) {
    lockfile::Attempt attempt = lockfile::TryLock(fd, path, detail);
    if (attempt == lockfile::Attempt::TAKEN) break;
    if (attempt == lockfile::Attempt::FAILED || std::chrono::steady_clock::now() >= deadline) {
      *status = attempt == lockfile::Attempt::FAILED ? KV_ERR_IO : KV_ERR_BUSY;
      if (attempt == lockfile::Attempt::BUSY) {
        *detail = "another program is using the instrument (lock " + path + ")";
      }
      lockfile::Close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(LOCK_RETRY);
  }
  return std::unique_ptr<InstrumentLock>(new InstrumentLock(fd));
}

InstrumentLock::~InstrumentLock() { lockfile::Close(fd_); }

}  // namespace kvlayer
