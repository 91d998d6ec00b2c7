// kvscope's commands. Each takes the words after its name and returns the
// process exit status: 0 done, 1 the instrument or a file failed, 2 bad usage.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "common/instrument_profile.h"

namespace kvscope {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // words after the command name
  const char* summary;
  std::vector<OptionSpec> options;
  int (*run)(const Args& args, const Command& self);
};

const std::vector<Command>& AllCommands();

// The option tables of the commands, defined beside each command.
extern const std::vector<OptionSpec> CAPTURE_OPTIONS;
extern const std::vector<OptionSpec> DDS_OPTIONS;
extern const std::vector<OptionSpec> NET_OPTIONS;
extern const std::vector<OptionSpec> TARGET_OPTIONS;
extern const std::vector<OptionSpec> INFO_OPTIONS;
extern const std::vector<OptionSpec> LIST_OPTIONS;
extern const std::vector<OptionSpec> FLASH_OPTIONS;
extern const std::vector<OptionSpec> MEASURE_OPTIONS;
extern const std::vector<OptionSpec> SHOW_OPTIONS;
extern const std::vector<OptionSpec> CAL_OPTIONS;
extern const std::vector<OptionSpec> SPECTRUM_OPTIONS;
extern const std::vector<OptionSpec> AUTOSET_OPTIONS;

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The step tables of a profile, for `show` and the help of commands with steps.
std::string StepTables(const kv::InstrumentProfile& profile, uint32_t record);

// Prints "kvscope: <message>" to stderr and returns `status`.
int Fail(int status, const std::string& message);

}  // namespace kvscope
