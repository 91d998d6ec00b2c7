#include "tool/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

constexpr int END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end for the handler; -1 while no object is installed.
std::atomic<int> g_write_end{-1};

// Async-signal-safe: one write, errno kept for the interrupted code.
void OnSignal(int signal) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signal);
  int fd = g_write_end.load();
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

}  // namespace

EndSignals::EndSignals(Handler handler) : handler_(std::move(handler)) {
  if (g_write_end.load() >= 0 || pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  g_write_end = pipe_[1];
  for (int signal : END_SIGNALS) SetAction(signal, OnSignal);
}

EndSignals::~EndSignals() {
  if (notifier_ == nullptr) {
    for (int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
    return;
  }
  for (int signal : END_SIGNALS) SetAction(signal, SIG_DFL);
  g_write_end = -1;
  notifier_.reset();
  close(pipe_[0]);
  close(pipe_[1]);
}

void EndSignals::Drain() {
  unsigned char byte = 0;
  while (read(pipe_[0], &byte, 1) == 1) handler_(byte);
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
