#include "cli/help.h"

#include <cstdio>
#include <sstream>
#include <vector>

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

// `text` cut at every `separator`, empty pieces left out.
std::vector<std::string> Words(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(text);
  while (std::getline(in, word, separator)) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Placeholders whose values are file names; other capitalised ones (N,
// SECONDS, HOST:PORT) have no values to offer.
constexpr const char* FILE_PLACEHOLDERS[] = {"FILE", "PREFIX"};

// The completion of a value or word whose placeholder is `placeholder`: its
// alternatives for one such as "text|json" or a fixed lower-case word, file
// names for a file placeholder, nothing for any other capitalised one.
// `then` follows a list of words: ";;" to go on, or "return 0" to offer
// only those.
std::string CompletionOf(const std::string& placeholder, const std::string& then) {
  for (const char* file : FILE_PLACEHOLDERS) {
    if (placeholder == file) return "COMPREPLY=($(compgen -f -- \"$cur\")); return 0 ;;";
  }
  if (placeholder.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    return "return 0 ;;";
  }
  std::string words;
  for (const std::string& word : Words(placeholder, '|')) words += " " + word;
  if (then == ";;") return "words=\"" + words.substr(1) + "\" ;;";
  return "COMPREPLY=($(compgen -W \"" + words.substr(1) + "\" -- \"$cur\")); " + then + " ;;";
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
  std::string text =
      "# bash completion for kvscope\n_kvscope() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words=\"\"\n"
      "  COMPREPLY=()\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n    words=\"--help --version";
  for (const Command& c : AllCommands()) text += std::string(" ") + c.name;
  // The value of the option before the cursor, then the command's words by
  // position (with its options), then its options alone.
  text += "\"\n  else\n    case ${COMP_WORDS[1]}:$prev in\n";
  for (const Command& c : AllCommands()) {
    for (const OptionSpec& o : c.options) {
      if (o.value == nullptr) continue;
      text += std::string("      ") + c.name + ":--" + o.name + ") " +
              CompletionOf(o.value, "return 0") + "\n";
    }
  }
  text += "    esac\n    case ${COMP_WORDS[1]}:$COMP_CWORD in\n";
  for (const Command& c : AllCommands()) {
    std::vector<std::string> positions = Words(c.usage, ' ');
    for (size_t k = 0; k < positions.size(); ++k) {
      text += std::string("      ") + c.name + ":" + std::to_string(k + 2) + ") " +
              CompletionOf(positions[k], ";;") + "\n";
    }
  }
  text += "    esac\n    case ${COMP_WORDS[1]} in\n";
  for (const Command& c : AllCommands()) {
    text += std::string("      ") + c.name + ") words=\"$words --help";
    for (const OptionSpec& o : c.options) text += std::string(" --") + o.name;
    text += "\" ;;\n";
  }
  text += "    esac\n  fi\n  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n}\n"
          "complete -o filenames -F _kvscope kvscope\n";
  return text;
}

}  // namespace kvscope
