// The kvsim command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/lan_frontend.h"
#include "sim/model.h"

namespace kvsim {

struct SimOptions {
  unsigned index = 0;           // serves q5102-<index>
  std::string directory;        // empty: the device directory rules
  uint16_t port = DEFAULT_UDP_PORT;  // on 127.0.0.1; 0 picks a free one
  uint64_t seed = 1;
  Signals signals = DefaultSignals();
  bool full_speed = false;
  std::string flash_file;       // empty: flash in memory
  std::string serial;           // empty: DefaultSerial(index)
  bool blank_info = false;
  double line_rate = DEFAULT_LINE_RATE;  // bits per second; 0 = unpaced
  Faults faults;
  bool help = false;
};

// Parses argv[1..]. False with a one-line message in *error for an unknown
// option, a missing value or a value out of range.
bool ParseOptions(const std::vector<std::string>& args, SimOptions* options, std::string* error);

// The --help text: every option with its default.
std::string HelpText();

}  // namespace kvsim
