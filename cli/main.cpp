// kvscope: a command-line client of the oscilloscope SDK.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

using kvscope::AllCommands;
using kvscope::Command;

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: kvscope COMMAND [options]\n\ncommands:\n");
  for (const Command& c : AllCommands()) {
    std::string words = std::string(c.name) + " " + c.usage;
    std::fprintf(out, "  %-22s %s\n", words.c_str(), c.summary);
  }
  std::fprintf(out, "\n'kvscope COMMAND --help' lists a command's options.\n");
}

void PrintCommandHelp(const Command& c) {
  std::printf("usage: kvscope %s %s[options]\n%s\n\noptions:\n%s", c.name,
              *c.usage ? (std::string(c.usage) + " ").c_str() : "", c.summary,
              kvscope::OptionHelp(c.options).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kvscope::EXIT_USAGE : kvscope::EXIT_DONE;
  }
  for (const Command& c : AllCommands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    kvscope::Args args(argv + 2, argv + argc);
    for (const std::string& a : args) {
      if (a == "--help") {
        PrintCommandHelp(c);
        return kvscope::EXIT_DONE;
      }
    }
    return c.run(args, c);
  }
  kvscope::Fail(kvscope::EXIT_USAGE, std::string("unknown command '") + argv[1] + "'");
  PrintUsage(stderr);
  return kvscope::EXIT_USAGE;
}
