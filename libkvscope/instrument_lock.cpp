// The instrument lock over the per-platform lock-file steps of
// instrument_lock_posix.cpp or instrument_lock_win32.cpp.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "kvscope.h"
#include "libkvscope/instrument_lock.h"

namespace kvlayer {
namespace {

constexpr auto LOCK_RETRY = std::chrono::milliseconds(20);
constexpr size_t MAX_HOLDER_TEXT = 512;

// The holder's lines: "program NAME", "pid N" and, for a server, "reach tcp:HOST:PORT".
std::string HolderText(const std::string& reach) {
  std::string text = "program " + lockfile::ProgramName() + "\npid " + std::to_string(lockfile::ProcessId()) + "\n";
  if (!reach.empty()) text += "reach " + reach.substr(0, MAX_HOLDER_TEXT / 2) + "\n";
  return text;
}

// The value of the line "KEY value" of a holder text, "" when there is none.
std::string HolderValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + " ", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1, MAX_HOLDER_TEXT / 2);
    for (char& c : value) c = (c < 0x20 || c == 0x7F) ? '?' : c;  // the file is another program's words
    return value;
  }
  return "";
}

// "kvscope serve (pid 4242) is using the instrument; reach it through it as tcp:host:5025".
std::string BusyDetail(const std::string& holder, const std::string& path) {
  std::string program = HolderValue(holder, "program"), pid = HolderValue(holder, "pid");
  std::string reach = HolderValue(holder, "reach");
  std::string who = program.empty() || pid.empty() ? "another program" : program + " (pid " + pid + ")";
  std::string text = who + " is using the instrument (lock " + path + ")";
  if (!reach.empty()) text += "; it serves it: reach it through that program as " + reach;
  return text;
}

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
      if (attempt == lockfile::Attempt::BUSY) *detail = BusyDetail(lockfile::ReadHolder(fd), path);
      lockfile::Close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(LOCK_RETRY);
  }
  lockfile::WriteHolder(fd, HolderText(""));
  return std::unique_ptr<InstrumentLock>(new InstrumentLock(fd));
}

void InstrumentLock::SetReach(const std::string& reach) { lockfile::WriteHolder(fd_, HolderText(reach)); }

InstrumentLock::~InstrumentLock() { lockfile::Close(fd_); }

}  // namespace kvlayer
