// kvscope dds: the signal generator.
#include <cstdio>

#include "cli/commands.h"
#include "cli/scope.h"
#include "cli/waveform.h"

namespace kvscope {

const std::vector<OptionSpec> DDS_OPTIONS = {
    USB_OPTION,
    LAN_OPTION,
    {"frequency", "HZ", "output frequency (default 1000)"},
    {"shape", "NAME", "sine, square, triangle or sawtooth (default sine)"},
    {"amplitude", "VOLTS", "peak volts of the shape, 0-2.5 (default 1)"},
    {"table", "FILE", "play the DAC codes of a CSV file instead of a shape"},
};

namespace {

constexpr double MAX_PEAK_VOLTS = 2.5;

bool LoadTable(const Options& o, uint16_t length, uint16_t periods, std::vector<uint16_t>* points,
               std::string* why) {
  if (o.Has("table")) return ReadTableCsv(o.Text("table"), points, why);
  double peak = 1.0;
  if (!o.Real("amplitude", &peak, why)) return false;
  if (peak < 0 || peak > MAX_PEAK_VOLTS) {
    *why = "--amplitude must lie between 0 and 2.5 volts";
    return false;
  }
  return BuildTable(o.Text("shape", "sine"), length, periods, peak, points, why);
}

}  // namespace

int RunDds(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  double frequency = 1000;
  if (!options.Parse(args, self.options, &why) || !ParseTarget(options, &target, &why) ||
      !options.Real("frequency", &frequency, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  const Args& words = options.positional();
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
    return Fail(EXIT_USAGE, "usage: kvscope dds on|off [options]");
  }
  if (frequency <= 0) return Fail(EXIT_USAGE, "--frequency must be above 0");
  auto scope = Scope::Open(target, &why);
  if (!scope) return Fail(EXIT_FAILED, why);
  const ScopeApi& api = scope->api();
  uint32_t device = scope->index();
  if (words[0] == "off") {
    if (api.DdsSetOnOff(device, 0) == 0) return Fail(EXIT_FAILED, "switching the output off failed");
    std::printf("dds off\n");
    return EXIT_DONE;
  }

  uint16_t length = 0, periods = 0;
  if (api.DdsSetFrequency(device, frequency, &length, &periods) == 0) {
    return Fail(EXIT_FAILED, "setting the frequency failed (out of range or no answer)");
  }
  std::vector<uint16_t> points;
  if (!LoadTable(options, length, periods, &points, &why)) return Fail(EXIT_USAGE, why);
  if (api.DdsDownload(device, static_cast<uint16_t>(points.size()), points.data()) == 0 ||
      api.DdsSetOnOff(device, 1) == 0) {
    return Fail(EXIT_FAILED, "downloading the table failed");
  }
  std::printf("dds on: %g Hz, %zu points holding %u period(s)\n", frequency, points.size(),
              periods);
  if (options.Has("table") && points.size() != length) {
    std::printf("note: at this frequency the table should hold %u points\n", length);
  }
  return EXIT_DONE;
}

}  // namespace kvscope
