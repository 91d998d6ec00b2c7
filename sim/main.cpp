// kvsim: the instrument simulator program. See HelpText() for its options.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
  kvsim::SimOptions options;
  std::string error;
  if (!kvsim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "kvsim: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kvsim::HelpText().c_str(), stdout);
    return 0;
  }
  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A reader that closed our output must not end the simulator before it cleans up.
  std::signal(SIGPIPE, SIG_IGN);

  kvsim::Simulator simulator(options);
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "kvsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", simulator.ReadyLine().c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  simulator.Stop();
  std::fprintf(stderr, "kvsim: stopped by %s\n", signal_number == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}
