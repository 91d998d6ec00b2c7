// kvscope's help in three forms from one source, the command table: the
// --help text, a man page and a bash completion script.
#pragma once

#include <string>

#include "cli/commands.h"

namespace kvscope {

std::string UsageText();
std::string CommandHelp(const Command& command);
// troff source of kvscope(1).
std::string ManPage(const std::string& version);
// A bash completion function for commands, their words and options.
std::string BashCompletion();

}  // namespace kvscope
