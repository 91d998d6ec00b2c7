#include "cli/help.h"

#include <cstdio>

namespace kvscope {
namespace {

bool HasOption(const Command& c, const char* name) {
  for (const OptionSpec& o : c.options) {
    if (std::string(o.name) == name) return true;
  }
  return false;
}

// Backslashes and leading dots or quotes would be troff requests.
std::string Troff(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\') out += "\\e";
    else if (ch == '-') out += "\\-";
    else out += ch;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

}  // namespace

std::string UsageText() {
  std::string text = "usage: kvscope COMMAND [options]\n       kvscope --version\n\ncommands:\n";
  char line[200];
  for (const Command& c : AllCommands()) {
    std::string words = std::string(c.name) + " " + c.usage;
    std::snprintf(line, sizeof line, "  %-22s %s\n", words.c_str(), c.summary);
    text += line;
  }
  text += "\n'kvscope COMMAND --help' lists a command's options. Messages and progress go to\n"
          "stderr, results to stdout; exit status 0 done, 1 failed, 2 bad command line.\n";
  return text;
}

std::string CommandHelp(const Command& c) {
  std::string text = std::string("usage: kvscope ") + c.name + " " +
                     (*c.usage ? std::string(c.usage) + " " : "") + "[options]\n" + c.summary +
                     "\n\noptions:\n" + OptionHelp(c.options);
  if (HasOption(c, "timebase")) text += "\n" + StepTables(kv::DefaultProfile(), 10240);
  return text;
}

std::string ManPage(const std::string& version) {
  std::string text = ".TH KVSCOPE 1 \"\" \"kvscope " + version +
                     "\" \"User Commands\"\n.SH NAME\nkvscope \\- command-line client of the "
                     "KV oscilloscope\n.SH SYNOPSIS\n.B kvscope\n.I COMMAND\n[options]\n"
                     ".SH DESCRIPTION\n" +
                     Troff("Messages and progress go to stderr, results to stdout. Exit status "
                           "0 done, 1 failed, 2 bad command line.") +
                     "\n.SH COMMANDS\n";
  for (const Command& c : AllCommands()) {
    text += ".SS " + Troff(std::string(c.name) + " " + c.usage) + "\n" + Troff(c.summary) + "\n";
    for (const OptionSpec& o : c.options) {
      text += ".TP\n.B \\-\\-" + Troff(o.name) + (o.value ? " " + Troff(o.value) : "") + "\n" +
              Troff(o.help) + "\n";
    }
  }
  text += ".SH STEPS\n.nf\n" + Troff(StepTables(kv::DefaultProfile(), 10240)) + ".fi\n";
  return text;
}

std::string BashCompletion() {
  std::string text = "# bash completion for kvscope\n_kvscope() {\n"
                     "  local cur=${COMP_WORDS[COMP_CWORD]} words\n"
                     "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n    words=\"--help --version";
  for (const Command& c : AllCommands()) text += std::string(" ") + c.name;
  text += "\"\n  else\n    case ${COMP_WORDS[1]} in\n";
  for (const Command& c : AllCommands()) {
    text += std::string("      ") + c.name + ") words=\"--help";
    std::string usage = c.usage;
    for (char& ch : usage) ch = ch == '|' ? ' ' : ch;
    for (const OptionSpec& o : c.options) text += std::string(" --") + o.name;
    text += " " + usage + "\" ;;\n";
  }
  text += "    esac\n  fi\n  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n}\n"
          "complete -o default -F _kvscope kvscope\n";
  return text;
}

}  // namespace kvscope
