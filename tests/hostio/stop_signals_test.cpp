// Stop signals as an event: the flag, the hook, the pipe's byte, one
// installation at a time, and the default actions back after release.
#include "hostio/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

void CountCall(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

void (*CurrentAction(int signal))(int) {
  struct sigaction sa {};
  sigaction(signal, nullptr, &sa);
  return sa.sa_handler;
}

// The byte waiting in the stop pipe, or -1 when none comes within a second.
int NextByte() {
  pollfd fd{kvhost::StopDescriptor(), POLLIN, 0};
  if (poll(&fd, 1, 1000) != 1) return -1;
  unsigned char byte = 0;
  return read(fd.fd, &byte, 1) == 1 ? byte : -1;
}

TEST(StopSignals, EachSignalSetsTheFlagCallsTheHookAndWritesItsNumber) {
  for (bool hangup : {false, true}) {
    std::string why;
    ASSERT_TRUE(kvhost::CatchStopSignals(hangup, &why)) << why;
    EXPECT_FALSE(kvhost::CatchStopSignals(hangup, &why)) << "one installation at a time";
    EXPECT_FALSE(kvhost::StopRequested());
    std::atomic<int> calls{0};
    kvhost::SetStopHook(CountCall, &calls);
    for (int signal : {SIGINT, SIGTERM}) {
      raise(signal);
      EXPECT_EQ(NextByte(), signal);
    }
    EXPECT_TRUE(kvhost::StopRequested());
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(CurrentAction(SIGHUP) != SIG_DFL, hangup) << "SIGHUP only when asked";
    kvhost::ReleaseStopSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(CurrentAction(signal), SIG_DFL);
    EXPECT_EQ(kvhost::StopDescriptor(), -1);
  }
}

// A signal sent while the waiting thread held them off, from another
// thread, reaches WaitForStop.
TEST(StopSignals, WaitForStopTakesWhatWasHeldOff) {
  std::string why;
  ASSERT_TRUE(kvhost::CatchStopSignals(false, &why)) << why;
  kvhost::HoldStopSignals();
  std::thread sender([] { kill(getpid(), SIGTERM); });
  sender.join();
  EXPECT_EQ(kvhost::WaitForStop(), SIGTERM);
  kvhost::ReleaseStopSignals();
}

}  // namespace
