// kvscope dds: the signal generator. Prints the frequency it actually plays.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/commands.h"
#include "cli/recording.h"
#include "cli/scope.h"
#include "cli/waveform.h"
#include "common/dds_frequency.h"

namespace kvscope {

const std::vector<OptionSpec> DDS_OPTIONS = {
    USB_OPTION,
    LAN_OPTION,
    TIMEOUT_OPTION,
    {"frequency", "HZ", "output frequency, 1 to 100M, k and M allowed (default 1000)"},
    {"shape", "NAME", "sine, square, triangle or sawtooth (default sine)"},
    {"amplitude", "VOLTS", "peak volts of the shape, 0-2.5 (default 1)"},
    {"table", "FILE", "play the DAC codes 0-4095 of a CSV file instead of a shape"},
    {"column", "N", "the table's column to play, from 1 (default 1)"},
};

namespace {

constexpr double MAX_PEAK_VOLTS = 2.5;
constexpr uint64_t MAX_COLUMN = 1000;

struct Suffix {
  char letter;
  double scale;
};
constexpr Suffix SUFFIXES[] = {{'k', 1e3}, {'K', 1e3}, {'M', 1e6}};

// "2500", "2.5k", "1M", "1e3"; false for anything else.
bool ParseFrequency(const std::string& text, double* hertz) {
  if (text.empty()) return false;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  for (const Suffix& s : SUFFIXES) {
    if (*end == s.letter) {
      value *= s.scale;
      ++end;
      break;
    }
  }
  if (*end != '\0' || !std::isfinite(value)) return false;
  *hertz = value;
  return true;
}

bool LoadTable(const Options& o, uint16_t length, uint16_t periods, std::vector<uint16_t>* points,
               std::string* why) {
  if (o.Has("table")) {
    uint64_t column = 1;
    return o.Unsigned("column", 1, MAX_COLUMN, &column, why) &&
           ReadTableCsv(o.Text("table"), points, why, static_cast<unsigned>(column));
  }
  double peak = 1.0;
  if (!o.Real("amplitude", &peak, why)) return false;
  if (peak < 0 || peak > MAX_PEAK_VOLTS) {
    *why = "--amplitude must lie between 0 and 2.5 volts";
    return false;
  }
  return BuildTable(o.Text("shape", "sine"), length, periods, peak, points, why);
}

std::string Hertz(double value) { return Engineering(value, "Hz"); }

int SwitchOff(const Scope& scope) {
  if (scope.api().DdsSetOnOff(scope.index(), 0) == 0) {
    return Fail(EXIT_FAILED, "switching the output off failed");
  }
  std::printf("dds off\n");
  return EXIT_DONE;
}

}  // namespace

int RunDds(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  if (!ParseCommandLine(args, self.options, &options, &target, &why)) return Fail(EXIT_USAGE, why);
  const Args& words = options.positional();
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
    return Fail(EXIT_USAGE, "usage: kvscope dds on|off [options]");
  }
  bool on = words[0] == "on";
  if (!on && !options.OnlyThese({"usb", "lan", "timeout"}, "dds off", &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if (options.Has("table") && (options.Has("shape") || options.Has("amplitude"))) {
    return Fail(EXIT_USAGE, "--table plays its own codes: give --shape and --amplitude without it");
  }
  if (options.Has("column") && !options.Has("table")) {
    return Fail(EXIT_USAGE, "--column belongs to --table");
  }
  double frequency = 1000;
  if (options.Has("frequency") && !ParseFrequency(options.Text("frequency"), &frequency)) {
    return Fail(EXIT_USAGE, "--frequency wants hertz such as 1000, 2.5k or 1M, not '" +
                                options.Text("frequency") + "'");
  }
  if (frequency < kv::DDS_MIN_FREQUENCY || frequency > kv::DDS_MAX_FREQUENCY) {
    return Fail(EXIT_USAGE, "the generator makes 1 Hz to 100 MHz, not " + Hertz(frequency));
  }
  auto plan = kv::ComputeDdsFrequency(frequency);
  std::vector<uint16_t> points;
  if (on && (!plan || !LoadTable(options, plan->table_length, static_cast<uint16_t>(plan->periods),
                                 &points, &why))) {
    return Fail(EXIT_USAGE, plan ? why : "the generator cannot make " + Hertz(frequency));
  }
  auto scope = Scope::Open(target, &why);
  if (!scope) return Fail(EXIT_FAILED, why);
  if (!on) return SwitchOff(*scope);

  const ScopeApi& api = scope->api();
  uint32_t device = scope->index();
  uint16_t length = 0, periods = 0;
  if (api.DdsSetFrequency(device, frequency, &length, &periods) == 0) {
    return Fail(EXIT_FAILED, "setting the frequency failed: the instrument did not take it");
  }
  if (api.DdsDownload(device, static_cast<uint16_t>(points.size()), points.data()) == 0 ||
      api.DdsSetOnOff(device, 1) == 0) {
    return Fail(EXIT_FAILED, "downloading the table failed");
  }
  auto count = static_cast<uint16_t>(points.size());
  if (options.Has("table")) {
    std::printf("dds on: %u-point table at %s points/s: one pass takes %s, so %s if the table "
                "holds one period (asked %s, which wants %u points)\n",
                count, Engineering(kv::DdsPointRate(plan->divider), "").c_str(),
                Engineering(count / kv::DdsPointRate(plan->divider), "s").c_str(),
                Hertz(kv::DdsPlayedFrequency(plan->divider, count, 1)).c_str(),
                Hertz(frequency).c_str(), length);
  } else {
    double played = kv::DdsPlayedFrequency(plan->divider, count, plan->periods);
    std::printf("dds on: plays %.6f Hz (asked %s; %u points holding %u period(s), divider %u)\n",
                played, Hertz(frequency).c_str(), count, periods, plan->divider);
  }
  return EXIT_DONE;
}

}  // namespace kvscope
