#include "sim/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>


namespace kvsim {
namespace {

// A decimal number with an optional k, M or G suffix.
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  std::string suffix(end);
  double scale = suffix.empty() ? 1.0 : suffix == "k" ? 1e3 : suffix == "M" ? 1e6 : suffix == "G" ? 1e9 : 0.0;
  if (end == text.c_str() || scale == 0.0 || !std::isfinite(number)) return false;
  *value = number * scale;
  return true;
}

bool ParseInRange(const std::string& text, double low, double high, double* value) {
  return ParseNumber(text, value) && *value >= low && *value <= high;
}

// A whole number from 0 to `high` into an unsigned or signed integer field.
template <typename Whole>
bool ParseWhole(const std::string& text, double high, Whole* value) {
  double number = 0;
  if (!ParseInRange(text, 0, high, &number) || number != std::floor(number)) return false;
  *value = static_cast<Whole>(number);
  return true;
}

// SHAPE[:FREQUENCY[:AMPLITUDE]]
bool ParseShapeTerm(const std::string& text, SignalConfig* signal) {
  size_t first = text.find(':');
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  auto shape = ParseShape(text.substr(0, first));
  if (!shape) return false;
  SignalConfig parsed = *signal;
  parsed.shape = *shape;
  if (first != std::string::npos &&
      !ParseInRange(text.substr(first + 1, second - first - 1), 0, 1e9, &parsed.frequency)) {
    return false;
  }
  if (second != std::string::npos && !ParseInRange(text.substr(second + 1), -100, 100, &parsed.amplitude)) {
    return false;
  }
  *signal = parsed;
  return true;
}

// TERM[+TERM...]: shapes summed. A '+' followed by a letter starts a term
// (so "1e+3" stays a number); the signal generator's output is never summed.
bool ParseSignal(const std::string& text, SignalConfig* signal) {
  std::vector<std::string> terms(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
      terms.emplace_back();
    } else {
      terms.back() += text[i];
    }
  }
  SignalConfig parsed = *signal;
  parsed.added.clear();
  if (!ParseShapeTerm(terms[0], &parsed)) return false;
  for (size_t k = 1; k < terms.size(); ++k) {
    SignalConfig term;
    if (!ParseShapeTerm(terms[k], &term) || term.shape == Shape::DDS || parsed.shape == Shape::DDS) return false;
    parsed.added.push_back(term);
  }
  *signal = parsed;
  return true;
}

bool ParseMicroseconds(const std::string& text, double scale, std::chrono::microseconds* value) {
  double number = 0;
  if (!ParseInRange(text, 0, 3.6e9, &number)) return false;
  *value = std::chrono::microseconds(static_cast<int64_t>(number * scale));
  return true;
}

struct OptionSpec {
  const char* name;
  const char* value;  // null for a flag
  const char* help;
  bool (*apply)(SimOptions& o, const std::string& v);
};

bool SetChannel(SimOptions& o, unsigned channel, const std::string& v) {
  return ParseSignal(v, &o.signals[channel]);
}

const OptionSpec OPTIONS[] = {
    {"--index", "N", "device index: serves the link q5102-N (default 0)",
     [](SimOptions& o, const std::string& v) { return ParseWhole(v, 65535, &o.index); }},
    {"--dir", "PATH",
     "device directory (default: $KV_DEVICE_DIR, else $XDG_RUNTIME_DIR/q5102, else /tmp/q5102-<uid>)",
     [](SimOptions& o, const std::string& v) {
       o.directory = v;
       return !v.empty();
     }},
    {"--port", "N", "UDP port on 127.0.0.1 (default 5000; 0 picks a free port, printed when ready)",
     [](SimOptions& o, const std::string& v) { return ParseWhole(v, 65535, &o.port); }},
    {"--seed", "N", "seed of the noise and of dropped datagrams (default 1)",
     [](SimOptions& o, const std::string& v) { return ParseWhole(v, 9007199254740992.0, &o.seed); }},
    {"--ch1", "SIGNAL", "channel 1 input (default sine:1000:2)",
     [](SimOptions& o, const std::string& v) { return SetChannel(o, 0, v); }},
    {"--ch2", "SIGNAL", "channel 2 input (default square:2000:1)",
     [](SimOptions& o, const std::string& v) { return SetChannel(o, 1, v); }},
    {"--ch3", "SIGNAL", "channel 3 input (default triangle:500:1.5)",
     [](SimOptions& o, const std::string& v) { return SetChannel(o, 2, v); }},
    {"--ch4", "SIGNAL", "channel 4 input (default dds: the signal generator's output)",
     [](SimOptions& o, const std::string& v) { return SetChannel(o, 3, v); }},
    {"--full-speed", nullptr, "report a full-speed USB link (64-byte blocks)",
     [](SimOptions& o, const std::string&) { return o.full_speed = true; }},
    {"--flash", "FILE", "keep the 512 KiB flash in FILE (created erased when missing or empty)",
     [](SimOptions& o, const std::string& v) {
       o.flash_file = v;
       return !v.empty();
     }},
    {"--serial", "TEXT", "serial number, up to 8 characters (default SIM and the index in 5 digits)",
     [](SimOptions& o, const std::string& v) {
       o.serial = v;
       return !v.empty() && v.size() <= 8;
     }},
    {"--blank-info", nullptr, "leave the hardware information block blank (all 0xFF)",
     [](SimOptions& o, const std::string&) { return o.blank_info = true; }},
    {"--line-rate", "BITS", "LAN line rate in bit/s, k/M/G allowed (default 100M; 0 = unpaced)",
     [](SimOptions& o, const std::string& v) { return ParseInRange(v, 0, 1e12, &o.line_rate); }},
    {"--drop-rate", "P", "fault: share of LAN datagrams dropped, 0 to 1 (default 0)",
     [](SimOptions& o, const std::string& v) { return ParseInRange(v, 0, 1, &o.faults.drop_rate); }},
    {"--dup-rate", "P", "fault: share of LAN datagrams sent twice, 0 to 1 (default 0)",
     [](SimOptions& o, const std::string& v) { return ParseInRange(v, 0, 1, &o.faults.dup_rate); }},
    {"--reorder-rate", "P",
     "fault: share of LAN datagrams held back and sent after the next one of their answer, 0 to 1 (default 0)",
     [](SimOptions& o, const std::string& v) { return ParseInRange(v, 0, 1, &o.faults.reorder_rate); }},
    {"--reply-delay", "MS", "fault: milliseconds before each answer or sample stream (default 0)",
     [](SimOptions& o, const std::string& v) { return ParseMicroseconds(v, 1000, &o.faults.reply_delay); }},
    {"--refuse-opens-after", "N", "fault: refuse every link open after the first N (0: all)",
     [](SimOptions& o, const std::string& v) { return ParseWhole(v, 1e9, &o.faults.refuse_opens_after); }},
    {"--flash-write-delay", "US", "fault: microseconds per 64-byte flash write (default 0)",
     [](SimOptions& o, const std::string& v) { return ParseMicroseconds(v, 1, &o.faults.flash_write_delay); }},
    {"--help", nullptr, "show this text",
     [](SimOptions& o, const std::string&) { return o.help = true; }},
};

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : OPTIONS) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, SimOptions* options, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inline_value = false;
    if (size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      inline_value = true;
    }
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) {
      *error = "unknown option " + name + " (see --help)";
      return false;
    }
    if (spec->value != nullptr && !inline_value) {
      if (i + 1 == args.size()) {
        *error = name + " needs a value " + spec->value;
        return false;
      }
      value = args[++i];
    } else if (spec->value == nullptr && inline_value) {
      *error = name + " takes no value";
      return false;
    }
    if (!spec->apply(*options, value)) {
      *error = "bad value for " + name + ": '" + value + "'";
      return false;
    }
  }
  return true;
}

std::string HelpText() {
  std::string text =
      "usage: kvsim [options]\n"
      "Simulates one oscilloscope with a signal generator, reachable by USB (the\n"
      "device link q5102-N) and by UDP on 127.0.0.1 at once. Prints\n"
      "  kvsim: ready usb=q5102-N dir=DIR udp=127.0.0.1:PORT\n"
      "when it serves, and stops cleanly on SIGINT or SIGTERM.\n\noptions:\n";
  for (const OptionSpec& spec : OPTIONS) {
    std::string left = std::string("  ") + spec.name + (spec.value ? std::string(" ") + spec.value : "");
    text += left + std::string(left.size() < 26 ? 26 - left.size() : 1, ' ') + spec.help + "\n";
  }
  text +=
      "\nSIGNAL is SHAPE[:FREQUENCY_HZ[:AMPLITUDE_V]], SHAPE one of sine, square,\n"
      "triangle, noise, dc, dds; numbers take k, M or G (e.g. sine:10k:0.5).\n"
      "Amplitude is the peak voltage (dc: the level); dds follows the signal generator.\n"
      "Shapes joined by + are summed (e.g. sine:1k:1+noise:0:0.1); dds stands alone.\n";
  return text;
}

}  // namespace kvsim
