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

// The man page's sections beyond the commands: the form of quantities, the
// environment, examples.
constexpr const char* QUANTITIES =
    "A quantity is a number with an optional SI prefix (p n u m k M G; µ for u and K for k too) and an optional "
    "unit, written as one word: 0.2, 200mV, 2V/div, 500us, 1ms/div, 2.5kHz. Units are matched "
    "without regard to case, prefixes with it (m milli, M mega). A rate is in samples per second: "
    "2M, 2MSa/s, 2MS/s or 2MHz. Per-channel values are CHANNEL:VALUE items: --vdiv 1:0.5,2:2V. "
    "An option's value that starts with -- is written --out=--name.";
struct EnvironmentVariable {
  const char* name;
  const char* meaning;
};
constexpr EnvironmentVariable ENVIRONMENT[] = {
    {"KV_DEVICE_DIR", "the folder of the instruments' device links (sockets q5102-N); else "
                      "$XDG_RUNTIME_DIR/q5102, else /tmp/q5102-UID"},
    {"KV_USB_IDS", "vvvv:pppp USB ids of instruments to look for through libusb, besides "
                   "$XDG_CONFIG_HOME/kvscope/usb-ids and /etc/kvscope/usb-ids"},
    {"KV_USB", "0 turns the libusb search off (device links only)"},
    {"KV_LINK_TIMEOUT_MS", "how long one device-link transfer may take, 1 to 86400000 ms (default 5000); "
                           "one time-out ends the command"},
    {"XDG_RUNTIME_DIR", "where the device folder and the instrument locks live"},
};
constexpr const char* EXAMPLES[] = {
    "kvscope capture --channels 1,2 --vdiv 0.5 --rate 2M --trigger 1 --level 0.2 --out run1 --measure",
    "kvscope capture --vdiv 1:0.5,2:2 --offset 2:-1 --tdiv 500us --format npy --out data/",
    "kvscope capture --roll 60 --timebase 28 --stdout | head -100",
    "kvscope measure --channels 1 --format json",
    "kvscope dds on --frequency 2kHz --shape triangle --amplitude 1.5",
    "kvscope flash write image.bin",
    "kvscope info lan:192.168.1.100:5000",
    "kvscope serve usb:0 --port 5025",
};

std::string ManExtras() {
  std::string text = ".SH QUANTITIES\n" + Troff(QUANTITIES) + "\n.SH ENVIRONMENT\n";
  for (const EnvironmentVariable& e : ENVIRONMENT) text += ".TP\n.B " + Troff(e.name) + "\n" + Troff(e.meaning) + "\n";
  text += ".SH EXAMPLES\n.nf\n";
  for (const char* example : EXAMPLES) text += Troff(example) + "\n";
  return text + ".fi\n";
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
  return text + ManExtras();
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
