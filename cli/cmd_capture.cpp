// kvscope capture: a triggered record to CSV and PNG, or a roll stream.
#include <cstdio>

#include "cli/capture.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/plot.h"

namespace kvscope {

const std::vector<OptionSpec> CAPTURE_OPTIONS = {
    USB_OPTION,
    LAN_OPTION,
    {"channels", "LIST", "channels to switch on, e.g. 1,2,3,4 (default all)"},
    {"volts", "STEP", "volts-per-division step 0-8 (default 5)"},
    {"timebase", "STEP", "time-base step 0-37, 0 the fastest (default 18)"},
    {"trigger", "CH", "trigger source channel 1-4 (default 1)"},
    {"level", "N", "trigger level 0-255 (default 128)"},
    {"falling", nullptr, "trigger on the falling edge"},
    {"position", "PERCENT", "share of the record before the trigger, 0-100 (default 50)"},
    {"offset", "N", "vertical position of the channels 0-255 (default 128)"},
    {"record", "N", "samples per channel (default 10240)"},
    {"timeout", "SECONDS", "force the trigger after this long (default 2)"},
    {"out", "PREFIX", "write PREFIX.csv and PREFIX.png (default capture)"},
    {"roll", "SECONDS", "stream a roll for this long instead of one record"},
};

namespace {

bool ReadSettings(const Options& o, CaptureSettings* s, std::string* why) {
  uint64_t volts = s->volt_div, timebase = s->time_base, trigger = s->trigger_source + 1,
           level = s->trigger_level, position = s->trigger_position,
           offset = s->channel_position, record = s->length;
  if (o.Has("channels") && !ParseChannelList(o.Text("channels"), &s->channel_mask)) {
    *why = "--channels wants a list of channel numbers 1-4 such as 1,3";
    return false;
  }
  if (!o.Unsigned("volts", 0, MAX_VOLT_DIV, &volts, why) ||
      !o.Unsigned("timebase", 0, MAX_TIME_BASE, &timebase, why) ||
      !o.Unsigned("trigger", 1, CHANNELS, &trigger, why) ||
      !o.Unsigned("level", 0, 255, &level, why) ||
      !o.Unsigned("position", 0, 100, &position, why) ||
      !o.Unsigned("offset", 0, 255, &offset, why) ||
      !o.Unsigned("record", 1, MAX_RECORD, &record, why) ||
      !o.Real("timeout", &s->trigger_timeout, why)) {
    return false;
  }
  s->volt_div = static_cast<uint16_t>(volts);
  s->time_base = static_cast<uint16_t>(timebase);
  s->trigger_source = static_cast<uint16_t>(trigger - 1);
  s->trigger_level = static_cast<uint16_t>(level);
  s->trigger_position = static_cast<uint16_t>(position);
  s->channel_position = static_cast<uint16_t>(offset);
  s->length = static_cast<uint32_t>(record);
  s->falling = o.Has("falling");
  return true;
}

std::vector<Trace> TracesOf(const Record& record, uint16_t mask) {
  std::vector<Trace> traces;
  for (int c = 0; c < CHANNELS; ++c) {
    if ((mask >> c) & 1u) traces.push_back({"CH" + std::to_string(c + 1), record.channels[c], static_cast<size_t>(c)});
  }
  return traces;
}

int WriteOutputs(const std::vector<Trace>& traces, const std::string& prefix) {
  std::string why;
  std::string csv = prefix + ".csv";
  std::string png = prefix + ".png";
  if (!WriteCsv(traces, csv, &why) || !WritePng(RenderPlot(traces), png, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  std::printf("wrote %s and %s\n", csv.c_str(), png.c_str());
  return EXIT_DONE;
}

}  // namespace

int RunCapture(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  CaptureSettings settings;
  double roll_seconds = 0;
  if (!options.Parse(args, self.options, &why) || !ParseTarget(options, &target, &why) ||
      !ReadSettings(options, &settings, &why) || !options.Real("roll", &roll_seconds, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if (!options.positional().empty()) {
    return Fail(EXIT_USAGE, "capture takes no words, only options (see --help)");
  }
  auto scope = Scope::Open(target, &why);
  if (!scope) return Fail(EXIT_FAILED, why);

  Record record;
  if (options.Has("roll")) {
    auto progress = [](uint64_t samples) {
      std::printf("\rroll: %llu samples per channel", static_cast<unsigned long long>(samples));
      std::fflush(stdout);
    };
    bool ok = StreamRoll(*scope, settings, roll_seconds, progress, &record, &why);
    std::printf("\n");
    if (!ok) return Fail(EXIT_FAILED, why);
  } else {
    if (!CaptureRecord(*scope, settings, &record, &why)) return Fail(EXIT_FAILED, why);
    std::printf("captured %u samples per channel from %s%s\n", settings.length,
                target.Describe().c_str(), record.forced ? " (no trigger: forced)" : "");
  }
  return WriteOutputs(TracesOf(record, settings.channel_mask), options.Text("out", "capture"));
}

}  // namespace kvscope
