#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "hostio/stop_request.h"
#include "hostio/stop_signals.h"

namespace kvhost {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int HANGUP = 2;  // index of SIGHUP, caught only when asked

// Read by the handler: plain lock-free atomics only.
std::atomic<int> write_end{-1};
std::atomic<int> read_end{-1};
int caught = 0;      // how many of STOP_SIGNALS are caught
bool held = false;   // HoldStopSignals() kept them off the threads

// Async-signal-safe: atomics, the hook and one write; errno kept for the
// interrupted code.
void OnStopSignal(int signal) {
  int saved = errno;
  NoteStopRequest();
  auto byte = static_cast<unsigned char>(signal);
  int fd = write_end.load();
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

void SetAction(int signal, void (*action)(int)) {
  struct sigaction sa {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(signal, &sa, nullptr);
}

sigset_t StopSet(int count) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < count; ++i) sigaddset(&set, STOP_SIGNALS[i]);
  return set;
}

}  // namespace

bool CatchStopSignals(bool hangup, std::string* why) {
  if (read_end.load() >= 0) {
    *why = "the stop signals are caught already";
    return false;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *why = "no pipe for the stop signals";
    return false;
  }
  // The handler never blocks on a full pipe; readers wait in poll or read.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  ResetStopRequest();
  read_end = ends[0];
  write_end = ends[1];
  caught = hangup ? HANGUP + 1 : HANGUP;
  for (int i = 0; i < caught; ++i) SetAction(STOP_SIGNALS[i], OnStopSignal);
  return true;
}

void ReleaseStopSignals() {
  if (read_end.load() < 0) return;
  for (int i = 0; i < caught; ++i) SetAction(STOP_SIGNALS[i], SIG_DFL);
  held = false;
  close(write_end.exchange(-1));
  close(read_end.exchange(-1));
  SetStopHook(nullptr, nullptr);
}

int StopDescriptor() { return read_end.load(); }

void HoldStopSignals() {
  sigset_t set = StopSet(caught);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  held = true;
}

// Signals held off every thread are taken with sigwait, which no handler
// and no sanitizer's deferral stands between; else the pipe is read.
int WaitForStop() {
  if (held) {
    sigset_t set = StopSet(caught);
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    NoteStopRequest();
    return signal;
  }
  unsigned char byte = 0;
  for (;;) {
    ssize_t n = read(read_end.load(), &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

void EndBySignal(int signal) {
  SetAction(signal, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace kvhost
