// kvsim: the instrument simulator program. See HelpText() for its options.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "hostio/stop_signals.h"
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
  // Held off every thread the simulator starts: only WaitForStop takes them.
  if (!kvhost::CatchStopSignals(false, &error)) {
    std::fprintf(stderr, "kvsim: %s\n", error.c_str());
    return 1;
  }
  kvhost::HoldStopSignals();
  // A reader that closed our output must not end the simulator before it cleans up.
  std::signal(SIGPIPE, SIG_IGN);

  kvsim::Simulator simulator(options);
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "kvsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", simulator.ReadyLine().c_str());
  std::fflush(stdout);

  int signal_number = kvhost::WaitForStop();
  simulator.Stop();
  std::fprintf(stderr, "kvsim: stopped by %s\n", signal_number == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}
