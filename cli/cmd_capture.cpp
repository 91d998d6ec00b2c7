// kvscope capture and measure: a triggered record in physical units to a
// data file and a PNG, a roll or scan streamed to a file or stdout, measurements.
#include <cmath>
#include <cstdio>

#include "cli/capture.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/measure.h"
#include "cli/net_text.h"
#include "cli/plot.h"
#include "cli/progress.h"

namespace kvscope {

#define KV_SETTING_OPTIONS                                                                      \
  USB_OPTION, LAN_OPTION, TIMEOUT_OPTION,                                                       \
      {"channels", "LIST", "channels to switch on, e.g. 1,2,3,4 (default all)"},               \
      {"volts", "STEP", "volts-per-division step 0-8 (default 5; steps below)"},               \
      {"timebase", "STEP", "time-base step 0-37, 0 the fastest (default 18; steps below)"},    \
      {"trigger", "CH", "trigger source channel 1-4 (default 1)"},                             \
      {"level", "CODE", "trigger level code 0-255, 128 the channel position (default 128)"},   \
      {"falling", nullptr, "trigger on the falling edge"},                                     \
      {"position", "PERCENT", "share of the record before the trigger, 0-100 (default 50)"},   \
      {"offset", "CODE", "vertical position of the channels 0-255, code of 0 V (default 128)"}, \
      {"record", "N", "samples per channel (default 10240)"},                                  \
      {"force-after", "SECONDS", "force the trigger after this long (default 2)"},             \
      {"retries", "N", "repeat a failed readout up to N times (default 2)"},                   \
      {"profile", "FILE", "instrument profile to scale with (default: the built-in one)"}

const std::vector<OptionSpec> CAPTURE_OPTIONS = {
    KV_SETTING_OPTIONS,
    {"out", "PREFIX", "write PREFIX.<format> and PREFIX.png (default capture)"},
    {"format", "csv|npy|wav|json", "file format (default csv)"},
    {"raw", nullptr, "write sample codes 0-255 instead of volts"},
    {"measure", nullptr, "also print measurements of every channel"},
    {"roll", "SECONDS", "stream this many seconds of samples (Ctrl-C ends it early)"},
    {"scan", "SECONDS", "stream a scan: one record of this many seconds from now, no trigger"},
    {"stdout", nullptr, "roll or scan: stream to standard output (csv or json), not a file"},
};
const std::vector<OptionSpec> MEASURE_OPTIONS = {KV_SETTING_OPTIONS,
                                                 {"format", "text|json", "report format"}};
#undef KV_SETTING_OPTIONS

namespace {

constexpr unsigned MAX_RETRIES = 100;
constexpr double MAX_STREAM_SECONDS = 7 * 24 * 3600.0;
constexpr size_t PLOT_WINDOW = 10240;  // a stream's plot shows its last samples

bool ReadSettings(const Options& o, CaptureSettings* s, unsigned* retries, std::string* why) {
  uint64_t volts = s->volt_div, timebase = s->time_base, trigger = s->trigger_source + 1,
           level = s->trigger_level, position = s->trigger_position,
           offset = s->channel_position, record = s->length, tries = 2;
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
      !o.Unsigned("retries", 0, MAX_RETRIES, &tries, why) ||
      !o.Real("force-after", &s->trigger_timeout, why)) {
    return false;
  }
  if (s->trigger_timeout < 0 || s->trigger_timeout > 3600) {
    *why = "--force-after must lie between 0 and 3600 seconds";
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
  *retries = static_cast<unsigned>(tries);
  return true;
}

// The recording's identity and scale; the serial number where the link has one.
void Identify(const Scope& scope, Recording* r) {
  r->instrument = scope.target().Describe();
  uint8_t serial[8] = {};
  if (scope.api().GetDeviceSN && scope.api().GetDeviceSN(scope.index(), serial) != 0) {
    r->serial = FormatSerial(serial);
  }
}

PlotAxes AxesOf(const Recording& r, size_t samples, uint64_t first_index) {
  PlotAxes axes;
  double shown = static_cast<double>(samples) / r.SampleRate();
  axes.seconds_per_division = shown / r.profile.divisions;
  axes.first_time = r.TimeOf(first_index);
  axes.volts_per_division = r.VoltsPerDivision();
  axes.position_code = r.settings.channel_position;
  axes.codes_per_division = r.profile.codes_per_division;
  if (!r.streamed()) {
    axes.trigger_fraction = r.TriggerIndex() / std::max<double>(1, static_cast<double>(samples));
    axes.trigger_level = r.settings.trigger_level;
  }
  axes.caption = Engineering(axes.volts_per_division, "V") + "/div  " +
                 Engineering(axes.seconds_per_division, "s") + "/div  " +
                 Engineering(r.SampleRate(), "Sa/s") + "  " + r.instrument +
                 (r.streamed() ? (r.roll ? "  roll" : "  scan") : "  trigger CH" + std::to_string(r.settings.trigger_source + 1) +
                                          " " + Engineering(r.VoltsOf(r.settings.trigger_level), "V") +
                                          (r.settings.falling ? " falling" : " rising"));
  return axes;
}

bool WritePlot(const Recording& r, const std::array<std::vector<uint16_t>, CHANNELS>& channels,
               uint64_t first_index, const std::string& path, std::string* why) {
  std::vector<Trace> traces;
  for (int c : r.Channels()) {
    traces.push_back({"CH" + std::to_string(c + 1), channels[c], static_cast<size_t>(c)});
  }
  return WritePng(RenderPlot(traces, AxesOf(r, channels[r.Channels()[0]].size(), first_index)),
                  path, why);
}

bool WriteData(const Recording& r, const Record& record, Format format, const std::string& path,
               std::string* why) {
  auto file = OutputFile::Create(path, why);
  if (!file) return false;
  auto writer = MakeWriter(format, r, file->stream());
  ChannelBlocks blocks = {record.channels[0].data(), record.channels[1].data(),
                          record.channels[2].data(), record.channels[3].data()};
  return writer->Begin(why) && writer->Append(blocks, r.settings.length, why) &&
         writer->Finish(why) && file->Commit(why);
}

void PrintMeasurements(const Recording& r, const std::array<std::vector<uint16_t>, CHANNELS>& ch,
                       bool json) {
  std::vector<Measurements> results;
  for (int c : r.Channels()) {
    std::vector<double> volts(ch[c].size());
    for (size_t i = 0; i < volts.size(); ++i) volts[i] = r.VoltsOf(ch[c][i]);
    results.push_back(Measure(volts, r.SampleRate()));
  }
  if (json) {
    std::vector<std::string> items;
    for (size_t i = 0; i < results.size(); ++i) {
      JsonObject object;
      object.Text("channel", "CH" + std::to_string(r.Channels()[i] + 1));
      for (const MeasurementField& f : Fields(results[i])) object.Number(f.key, f.value);
      items.push_back(object.Render());
    }
    std::printf("%s\n", JsonArray(items).c_str());
    return;
  }
  std::printf("%-12s", "measurement");
  for (int c : r.Channels()) std::printf(" %12s", ("CH" + std::to_string(c + 1)).c_str());
  std::printf("\n");
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  for (const Measurements& m : results) rows.push_back(Describe(m));
  for (size_t m = 0; !rows.empty() && m < rows[0].size(); ++m) {
    std::printf("%-12s", rows[0][m].first.c_str());
    for (const auto& row : rows) std::printf(" %12s", row[m].second.c_str());
    std::printf("\n");
  }
}

// Options shared by capture and measure, the instrument opened and locked.
struct Session {
  Options options;
  Target target;
  Recording recording;
  unsigned retries = 2;
  std::unique_ptr<Scope> scope;
};

int OpenSession(const Args& args, const Command& self, Session* s) {
  std::string why;
  if (!ParseCommandLine(args, self.options, &s->options, &s->target, &why) ||
      !ReadSettings(s->options, &s->recording.settings, &s->retries, &why) ||
      !s->options.AtMostWords(0, self.name, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if (s->options.Has("profile")) {
    s->recording.profile_source = s->options.Text("profile");
    if (!kv::LoadProfileFile(s->recording.profile_source, &s->recording.profile, &why)) {
      return Fail(EXIT_USAGE, why);
    }
  }
  return EXIT_DONE;
}

int Connect(Session* s) {
  std::string why;
  s->scope = Scope::Open(s->target, &why);
  if (!s->scope) return Fail(EXIT_FAILED, why);
  Identify(*s->scope, &s->recording);
  return EXIT_DONE;
}

int Capture(Session& s, Format format, const std::string& prefix) {
  std::string why;
  Record record;
  if (!CaptureRecord(*s.scope, s.recording.settings, s.retries, &record, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  s.recording.forced = record.forced;
  std::fprintf(stderr, "captured %u samples per channel from %s at %s%s%s\n",
               s.recording.settings.length, s.target.Describe().c_str(),
               Engineering(s.recording.SampleRate(), "Sa/s").c_str(),
               record.forced ? " (no trigger: forced)" : "",
               record.attempts > 1
                   ? (", the readout took " + std::to_string(record.attempts) + " attempts").c_str()
                   : "");
  std::string data = prefix + "." + Extension(format), png = prefix + ".png";
  if (!WriteData(s.recording, record, format, data, &why) ||
      !WritePlot(s.recording, record.channels, 0, png, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  std::fprintf(stderr, "wrote %s and %s\n", data.c_str(), png.c_str());
  if (s.options.Has("measure")) PrintMeasurements(s.recording, record.channels, false);
  return EXIT_DONE;
}

// The last PLOT_WINDOW samples of a stream, for its plot.
struct Tail {
  std::array<std::vector<uint16_t>, CHANNELS> channels;
  uint64_t first = 0;
  void Add(const ChannelBlocks& blocks, size_t count) {
    for (int c = 0; c < CHANNELS; ++c) {
      auto& v = channels[c];
      v.insert(v.end(), blocks[c], blocks[c] + count);
      if (v.size() > 2 * PLOT_WINDOW) {
        if (c == 0) first += v.size() - PLOT_WINDOW;
        v.erase(v.begin(), v.end() - PLOT_WINDOW);
      }
    }
  }
};

// A roll or scan: every chunk goes to the output as it arrives.
int Stream(Session& s, StreamKind kind, Format format, const std::string& prefix, double seconds) {
  std::string why;
  const char* name = kind == StreamKind::ROLL ? "roll" : "scan";
  bool to_stdout = s.options.Has("stdout");
  if (to_stdout && !Streams(format)) {
    return Fail(EXIT_USAGE, "--stdout streams csv or json; npy and wav need a file");
  }
  s.recording.roll = kind == StreamKind::ROLL;
  s.recording.scan = kind == StreamKind::SCAN;
  std::string data = prefix + "." + Extension(format);
  std::unique_ptr<OutputFile> file;
  if (!to_stdout && !(file = OutputFile::Create(data, &why))) return Fail(EXIT_FAILED, why);
  FILE* out = to_stdout ? stdout : file->stream();
  auto writer = MakeWriter(format, s.recording, out);
  if (!writer->Begin(&why)) return Fail(EXIT_FAILED, why);
  Tail tail;
  Progress progress(name);
  StreamStats stats;
  // The length of a stream is counted in the instrument's samples, not the host's clock.
  auto samples = static_cast<uint64_t>(std::ceil(seconds * s.recording.SampleRate()));
  auto sink = [&](const ChannelBlocks& blocks, size_t count, std::string* error) {
    tail.Add(blocks, count);
    progress.Update(stats.samples, samples, ("samples per channel, " +
                                             std::to_string(stats.gaps) + " gap(s)").c_str());
    return writer->Append(blocks, count, error) && (!to_stdout || std::fflush(stdout) == 0);
  };
  bool ok = StreamSamples(*s.scope, s.recording.settings, kind, samples, sink, &stats, &why);
  // What arrived is kept, even when the stream ended in an error; an empty
  // stream never replaces a file.
  std::string finish_why;
  bool finished = writer->Finish(&finish_why) &&
                  (to_stdout || stats.samples == 0 || file->Commit(&finish_why));
  std::fprintf(stderr, "%s: %llu samples per channel at %s, %llu gap(s)%s\n", name,
               static_cast<unsigned long long>(stats.samples),
               Engineering(s.recording.SampleRate(), "Sa/s").c_str(),
               static_cast<unsigned long long>(stats.gaps), StopRequested() ? ", stopped" : "");
  if (!finished) return Fail(EXIT_FAILED, finish_why);
  if (!ok) return Fail(EXIT_FAILED, why);
  if (stats.samples == 0) return Fail(EXIT_FAILED, std::string("the ") + name + " delivered no samples");
  std::string png = prefix + ".png";
  if (!WritePlot(s.recording, tail.channels, tail.first, png, &why)) return Fail(EXIT_FAILED, why);
  std::fprintf(stderr, "wrote %s and %s\n", to_stdout ? "stdout" : data.c_str(), png.c_str());
  return EXIT_DONE;
}

}  // namespace

int RunCapture(const Args& args, const Command& self) {
  Session s;
  if (int status = OpenSession(args, self, &s); status != EXIT_DONE) return status;
  std::string why;
  Format format = Format::CSV;
  double roll_seconds = 0, scan_seconds = 0;
  std::string prefix = s.options.Text("out", "capture");
  s.recording.raw = s.options.Has("raw");
  if ((s.options.Has("format") && !ParseFormat(s.options.Text("format"), &format, &why)) ||
      !s.options.Real("roll", &roll_seconds, &why) || !s.options.Real("scan", &scan_seconds, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if (prefix.empty()) return Fail(EXIT_USAGE, "--out must not be empty");
  bool roll = s.options.Has("roll"), scan = s.options.Has("scan");
  if (roll && scan) return Fail(EXIT_USAGE, "give either --roll or --scan, not both");
  double seconds = roll ? roll_seconds : scan_seconds;
  if ((roll || scan) && (seconds <= 0 || seconds > MAX_STREAM_SECONDS)) {
    return Fail(EXIT_USAGE, std::string(roll ? "--roll" : "--scan") +
                                " wants a number of seconds above 0 (at most a week)");
  }
  if (!roll && !scan &&
      !s.options.OnlyThese({"usb", "lan", "timeout", "channels", "volts", "timebase",
                            "trigger", "level", "falling", "position", "offset",
                            "record", "force-after", "retries", "profile", "out",
                            "format", "raw", "measure"},
                           "capture without --roll or --scan", &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if ((roll || scan) && s.options.Has("measure")) {
    return Fail(EXIT_USAGE, "--measure needs a record, not a stream");
  }
  if (scan && (s.options.Has("record") || s.options.Has("position"))) {
    return Fail(EXIT_USAGE, "--scan sets the record from its seconds and starts now: "
                            "--record and --position do not apply");
  }
  if (!CheckWritable(prefix + ".png", &why)) return Fail(EXIT_FAILED, why);
  if (int status = Connect(&s); status != EXIT_DONE) return status;
  if (!roll && !scan) return Capture(s, format, prefix);
  return Stream(s, roll ? StreamKind::ROLL : StreamKind::SCAN, format, prefix, seconds);
}

int RunMeasure(const Args& args, const Command& self) {
  Session s;
  if (int status = OpenSession(args, self, &s); status != EXIT_DONE) return status;
  std::string format = s.options.Text("format", "text");
  if (format != "text" && format != "json") {
    return Fail(EXIT_USAGE, "--format wants text or json, not '" + format + "'");
  }
  if (int status = Connect(&s); status != EXIT_DONE) return status;
  std::string why;
  Record record;
  if (!CaptureRecord(*s.scope, s.recording.settings, s.retries, &record, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  PrintMeasurements(s.recording, record.channels, format == "json");
  return EXIT_DONE;
}

}  // namespace kvscope
