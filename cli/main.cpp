// kvscope: a command-line client of the oscilloscope SDK.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/help.h"
#include "kv_version.h"

namespace {

struct TopLevel {
  const char* word;
  bool (*print)();
};

// Words that print and end before any command runs.
const TopLevel TOP_LEVEL[] = {
    {"--help", [] { return std::fputs(kvscope::UsageText().c_str(), stdout) >= 0; }},
    {"help", [] { return std::fputs(kvscope::UsageText().c_str(), stdout) >= 0; }},
    {"--version", [] { return std::printf("kvscope %s\n", KV_VERSION_STRING) > 0; }},
    {"--man", [] { return std::fputs(kvscope::ManPage(KV_VERSION_STRING).c_str(), stdout) >= 0; }},
    {"--bash-completion", [] { return std::fputs(kvscope::BashCompletion().c_str(), stdout) >= 0; }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kvscope::UsageText().c_str(), stderr);
    return kvscope::EXIT_USAGE;
  }
  for (const TopLevel& t : TOP_LEVEL) {
    if (std::strcmp(argv[1], t.word) != 0) continue;
    if (argc > 2) return kvscope::Fail(kvscope::EXIT_USAGE, std::string(t.word) + " takes no words");
    return t.print() && std::fflush(stdout) == 0 ? kvscope::EXIT_DONE : kvscope::EXIT_FAILED;
  }
  for (const kvscope::Command& c : kvscope::AllCommands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    kvscope::Args args(argv + 2, argv + argc);
    for (const std::string& a : args) {
      if (a == "--help") {
        std::fputs(kvscope::CommandHelp(c).c_str(), stdout);
        return kvscope::EXIT_DONE;
      }
    }
    return c.run(args, c);
  }
  kvscope::Fail(kvscope::EXIT_USAGE, std::string("unknown command '") + argv[1] + "'");
  std::fputs(kvscope::UsageText().c_str(), stderr);
  return kvscope::EXIT_USAGE;
}
