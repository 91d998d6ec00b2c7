// What kvscope capture and measure share: their common options parsed, the
// instrument opened with the settings sent, and the data file's name.
#pragma once

#include <iterator>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/instrument.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "kvscope.h"

namespace kvscope {

// Options shared by capture and measure, the instrument opened and set.
struct Session {
  Options options;
  Target target;
  SettingRequest request;
  std::unique_ptr<Instrument> instrument;
  kv_settings chosen{};
  bool streamed = false;  // a roll or scan: no trigger, no record length
};

// File extensions by kv_format.
inline constexpr const char* EXTENSIONS[] = {"csv", "npy", "wav", "json", "sr"};
inline constexpr int FORMAT_COUNT = static_cast<int>(std::size(EXTENSIONS));

// The instrument options, the setting options, then the command's own
// (safe during static initialisation: it reads constant tables only).
std::vector<OptionSpec> WithSettings(const std::vector<OptionSpec>& own);

// Parses the command line of capture or measure into *s, with at most
// `words` words (a saved record's path); EXIT_DONE, or the exit status after
// the reason was printed.
int ParseSession(const Args& args, const Command& self, Session* s, size_t words = 0);

// Opens the instrument, sends the settings (and autosets with --autoset) and
// says what the instrument chose; EXIT_DONE, or the exit status after the
// reason was printed.
int OpenSession(Session* s);

// Runs kv_autoset on the session's instrument and says what it found;
// EXIT_DONE, or the exit status after the reason was printed.
int Autoset(Session* s);

// PREFIX.<extension of `format`>.
std::string DataPath(const std::string& prefix, int format);

}  // namespace kvscope
