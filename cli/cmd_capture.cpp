// kvscope capture and measure: a triggered record to a data file and a PNG,
// a roll or scan streamed to a file or stdout, measurements. libkvscope runs
// the instrument and writes the files; kvscope parses, reports and plots.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "cli/capture_plot.h"
#include "cli/commands.h"
#include "cli/host.h"
#include "cli/instrument.h"
#include "cli/measure_report.h"
#include "cli/output_prefix.h"
#include "cli/progress.h"
#include "cli/settings.h"
#include "cli/stream_csv.h"
#include "cli/units.h"
#include "common/instrument_profile.h"

namespace kvscope {

namespace {

// The instrument options, the setting options, then the command's own.
std::vector<OptionSpec> WithSettings(const std::vector<OptionSpec>& own) {
  std::vector<OptionSpec> all = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION};
  all.insert(all.end(), SETTING_OPTIONS, SETTING_OPTIONS + SETTING_OPTION_COUNT);
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

}  // namespace

const std::vector<OptionSpec> CAPTURE_OPTIONS = WithSettings({
             {"out", "PREFIX", "write PREFIX.<format> and PREFIX.png (default capture; a folder "
                               "such as data/ gets data/capture)"},
             {"format", "csv|npy|wav|json|sr", "file format; sr is a sigrok session (default csv)"},
             {"raw", nullptr, "write sample codes 0-255 instead of volts"},
             {"measure", nullptr, "also print measurements of every channel"},
             {"roll", "SECONDS", "stream this many seconds of samples (Ctrl-C ends it early)"},
             {"scan", "SECONDS", "stream a scan: one record of this many seconds from now, no trigger"},
             {"stdout", nullptr, "roll or scan: stream CSV to standard output, not a file; a "
                                 "reader that closes it ends the stream"},
});
const std::vector<OptionSpec> MEASURE_OPTIONS =
    WithSettings({{"format", "text|json", "report format"}});

namespace {

constexpr double MAX_STREAM_SECONDS = 7 * 24 * 3600.0;
constexpr size_t PLOT_WINDOW = 10240;  // a stream's plot shows its last samples
constexpr const char* RECORD_ONLY[] = {"stdout"};
// File extensions by kv_format.
constexpr const char* EXTENSIONS[] = {"csv", "npy", "wav", "json", "sr"};
constexpr const char* STREAM_ONLY[] = {"measure"};

// Options shared by capture and measure, the instrument opened and set.
struct Session {
  Options options;
  Target target;
  SettingRequest request;
  std::unique_ptr<Instrument> instrument;
  kv_settings chosen{};
};

int ParseSession(const Args& args, const Command& self, Session* s) {
  std::string why;
  for (const std::string& arg : args) {
    for (const RetiredOption& r : RETIRED_OPTIONS) {
      std::string name = std::string("--") + r.name;
      if (arg == name || arg.rfind(name + "=", 0) == 0) return Fail(EXIT_USAGE, r.instead);
    }
  }
  if (!ParseCommandLine(args, self.options, &s->options, &s->target, &why) ||
      !ParseSettings(s->options, &s->request, &why) ||
      !s->options.AtMostWords(0, self.name, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  return EXIT_DONE;
}

// Opens the instrument, sends the settings and says what the instrument chose.
int Connect(Session* s) {
  std::string why;
  kv::InstrumentProfile profile = kv::DefaultProfile();
  if (!s->request.profile_path.empty() &&
      !kv::LoadProfileFile(s->request.profile_path, &profile, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  kv_settings wanted{};
  if (!ResolveSettings(s->request, profile, &wanted, &why)) return Fail(EXIT_USAGE, why);
  int exit_status = EXIT_FAILED;
  s->instrument = Instrument::Open(s->target, {s->request.retries, s->request.profile_path}, &why,
                                   &exit_status);
  if (!s->instrument) return Fail(exit_status, why);
  s->chosen.size = sizeof s->chosen;
  int status = kv_set_settings(s->instrument->handle(), &wanted, &s->chosen);
  if (status != KV_OK) {
    return Fail(ExitStatusOf(status), s->instrument->Failure(status, "setting up the instrument"));
  }
  for (const std::string& line : DescribeChosen(s->chosen, s->request.channel_mask)) {
    std::fprintf(stderr, "settings: %s\n", line.c_str());
  }
  return EXIT_DONE;
}

// Reads a record's volts and writes its PNG to `path`; false with *why.
bool PlotRecord(const kv_record* record, const std::string& instrument, const std::string& path,
                std::string* why) {
  PlotSamples s;
  s.info.size = sizeof s.info;
  int status = kv_record_info_get(record, &s.info);
  for (int c : ChannelsOf(s.info)) {
    if (status != KV_OK) break;
    s.volts[c].resize(s.info.length);
    status = kv_record_volts(record, c, 0, s.info.length, s.volts[c].data());
  }
  if (status != KV_OK) {
    *why = std::string("reading the record for its plot failed: ") + kv_strerror(status);
    return false;
  }
  return WritePng(RenderCapture(s, instrument), path, why);
}

struct RecordOwner {
  kv_record* record = nullptr;
  ~RecordOwner() { kv_record_free(record); }
};

int TakeRecord(Session& s, RecordOwner* owner, kv_record_info* info) {
  CatchStopSignals(kv_abort, s.instrument->handle());
  int status = kv_capture(s.instrument->handle(), &owner->record);
  if (status == KV_OK) {
    info->size = sizeof *info;
    status = kv_record_info_get(owner->record, info);
  }
  if (status == KV_ERR_ABORTED) return Fail(EXIT_FAILED, "stopped before the record was complete");
  if (status != KV_OK) return Fail(EXIT_FAILED, s.instrument->Failure(status, "capturing a record"));
  return EXIT_DONE;
}

void PrintMeasurements(const kv_record* record, const kv_record_info& info, bool json) {
  std::vector<ChannelMeasurements> results;
  for (int c : ChannelsOf(info)) {
    ChannelMeasurements m{c, info.volts_per_div[c], {}};
    m.values.size = sizeof m.values;
    if (kv_measure(record, c, &m.values) == KV_OK) results.push_back(m);
  }
  std::string report = json ? MeasurementJson(results) + "\n" : MeasurementTable(results);
  std::fputs(report.c_str(), stdout);
}

// "CH1,CH3" of the channels in `mask`.
std::string ChannelNames(uint32_t mask) {
  std::string names;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((mask >> c) & 1u) names += (names.empty() ? "CH" : ",CH") + std::to_string(c + 1);
  }
  return names;
}

void WarnOverRange(const kv_record_info& info) {
  if (info.over_range_mask == 0) return;
  std::fprintf(stderr, "kvscope: %s went over range: samples at the converter's ends, the signal "
                       "is clipped; give a larger --vdiv\n",
               ChannelNames(info.over_range_mask).c_str());
}

int Capture(Session& s, int format, const std::string& prefix) {
  RecordOwner owner;
  kv_record_info info{};
  if (int status = TakeRecord(s, &owner, &info); status != EXIT_DONE) return status;
  std::fprintf(stderr, "captured %llu samples per channel from %s at %s%s%s\n",
               static_cast<unsigned long long>(info.length), s.target.Describe().c_str(),
               Engineering(info.sample_rate_hz, "Sa/s").c_str(),
               info.forced ? " (no trigger: forced)" : "",
               info.attempts > 1
                   ? (", the readout took " + std::to_string(info.attempts) + " attempts").c_str()
                   : "");
  WarnOverRange(info);
  std::string data = prefix + "." + EXTENSIONS[format], png = prefix + ".png", why;
  int status = kv_record_save(owner.record, data.c_str(), format,
                              s.options.Has("raw") ? KV_SAVE_RAW : 0);
  if (status != KV_OK) return Fail(EXIT_FAILED, s.instrument->Failure(status, "writing " + data));
  if (!PlotRecord(owner.record, s.target.Describe(), png, &why)) return Fail(EXIT_FAILED, why);
  std::fprintf(stderr, "wrote %s and %s\n", data.c_str(), png.c_str());
  if (s.options.Has("measure")) PrintMeasurements(owner.record, info, false);
  return EXIT_DONE;
}

// What a stream's callback keeps: where chunks go, how many are wanted and
// why it stopped the stream, if it did.
struct StreamSink {
  const Session* session = nullptr;
  double seconds = 0;
  int format = KV_FORMAT_CSV;
  uint32_t flags = 0;
  std::string data_path;
  StreamCsv* pipe = nullptr;       // --stdout
  kv_writer* writer = nullptr;     // a file
  kv_record_info* info = nullptr;  // filled by kv_stream before the first chunk
  bool started = false;            // the output was begun with the first chunk
  uint64_t wanted = 0;             // samples per channel, known with the first chunk
  uint64_t delivered = 0;
  bool complete = false;     // all wanted samples arrived
  bool pipe_closed = false;  // the reader of stdout has gone
  std::string error;         // a write failed
  PlotSamples tail;
  Progress* progress = nullptr;
};

bool Start(StreamSink* s) {
  s->started = true;
  s->wanted = static_cast<uint64_t>(std::ceil(s->seconds * s->info->sample_rate_hz));
  s->tail.info = *s->info;
  if (s->pipe != nullptr) {
    if (s->pipe->Begin(*s->info, s->session->target.Describe())) return true;
    s->pipe_closed = BrokenPipe();
    s->error = "writing to standard output failed";
    return false;
  }
  int status = kv_writer_open(s->data_path.c_str(), s->format, s->flags, s->info, &s->writer);
  if (status != KV_OK) s->error = "cannot write " + s->data_path + ": " + kv_strerror(status);
  return status == KV_OK;
}

void KeepTail(StreamSink* s, const kv_chunk& chunk, size_t count) {
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (chunk.volts[c] == nullptr) continue;
    auto& v = s->tail.volts[c];
    v.insert(v.end(), chunk.volts[c], chunk.volts[c] + count);
    if (v.size() > 2 * PLOT_WINDOW) v.erase(v.begin(), v.end() - PLOT_WINDOW);
  }
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!s->tail.volts[c].empty()) {
      s->tail.first = s->delivered + count - s->tail.volts[c].size();
      break;
    }
  }
}

// Takes a chunk; nonzero stops the stream (all wanted samples arrived, or
// the output failed).
int OnChunk(void* user, const kv_chunk* chunk) {
  auto* s = static_cast<StreamSink*>(user);
  if (!s->started && !Start(s)) return 1;
  kv_chunk part = *chunk;
  part.count = static_cast<size_t>(std::min<uint64_t>(chunk->count, s->wanted - s->delivered));
  bool written = s->pipe != nullptr ? s->pipe->Append(part)
                                    : kv_writer_append(s->writer, part.codes, part.count) == KV_OK;
  if (!written) {
    s->pipe_closed = s->pipe != nullptr && BrokenPipe();
    s->error = s->pipe != nullptr ? "writing to standard output failed"
                                  : "writing " + s->data_path + " failed";
    return 1;
  }
  KeepTail(s, part, part.count);
  s->delivered += part.count;
  s->progress->Update(s->delivered, s->wanted,
                      ("samples per channel, " + std::to_string(chunk->gaps) + " gap(s)").c_str());
  s->complete = s->delivered >= s->wanted;
  return s->complete ? 1 : 0;
}

// Finishes the file: what arrived is kept, even after a failure; an empty
// stream never replaces a file.
bool FinishFile(StreamSink& sink, std::string* why) {
  if (sink.writer == nullptr) return true;
  if (sink.delivered == 0) {
    kv_writer_discard(sink.writer);
    return true;
  }
  int status = kv_writer_commit(sink.writer);
  if (status != KV_OK) *why = "writing " + sink.data_path + " failed: " + kv_strerror(status);
  return status == KV_OK;
}

// A roll or scan: every chunk goes to the output as it arrives. A reader that
// closes stdout ends the stream like Ctrl-C: the instrument is left out of
// roll mode and kvscope exits 0.
int Stream(Session& s, int kind, int format, const std::string& prefix, double seconds) {
  const char* name = kind == KV_STREAM_ROLL ? "roll" : "scan";
  bool to_stdout = s.options.Has("stdout");
  StreamCsv pipe(stdout, s.options.Has("raw"));
  Progress progress(name);
  kv_record_info info{};
  info.size = sizeof info;
  StreamSink sink;
  sink.session = &s;
  sink.seconds = seconds;
  sink.format = format;
  sink.flags = s.options.Has("raw") ? KV_SAVE_RAW : 0;
  sink.data_path = prefix + "." + EXTENSIONS[format];
  sink.pipe = to_stdout ? &pipe : nullptr;
  sink.info = &info;
  sink.progress = &progress;
  kv_stream_stats stats{};
  stats.size = sizeof stats;
  // The instrument's full rate bounds the delivered one: the callback stops
  // the stream once `seconds` of samples at the delivered rate arrived.
  auto most = static_cast<uint64_t>(std::ceil(seconds * s.chosen.sample_rate_hz));
  if (to_stdout) IgnoreBrokenPipe();
  CatchStopSignals(kv_abort, s.instrument->handle());
  int status = kv_stream(s.instrument->handle(), kind, most, OnChunk, &sink, &info, &stats);
  std::string why;
  bool finished = FinishFile(sink, &why);
  bool stopped_by_us = status == KV_ERR_ABORTED && (sink.complete || sink.pipe_closed);
  std::fprintf(stderr, "%s: %llu samples per channel at %s, %llu gap(s)%s\n", name,
               static_cast<unsigned long long>(sink.delivered),
               Engineering(info.sample_rate_hz, "Sa/s").c_str(),
               static_cast<unsigned long long>(stats.gaps),
               StopRequested() ? ", stopped" : sink.pipe_closed ? ", the reader closed stdout" : "");
  if (!finished) return Fail(EXIT_FAILED, why);
  if (!sink.error.empty() && !sink.pipe_closed) return Fail(EXIT_FAILED, sink.error);
  if (status != KV_OK && !stopped_by_us) {
    return Fail(EXIT_FAILED, s.instrument->Failure(status, std::string("the ") + name));
  }
  if (sink.delivered == 0) {
    return sink.pipe_closed ? EXIT_DONE
                            : Fail(EXIT_FAILED, std::string("the ") + name + " delivered no samples");
  }
  std::string png = prefix + ".png";
  if (!WritePng(RenderCapture(sink.tail, s.target.Describe()), png, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  std::fprintf(stderr, "wrote %s and %s\n", to_stdout ? "stdout" : sink.data_path.c_str(),
               png.c_str());
  return EXIT_DONE;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

template <size_t N>
bool NoneOf(const Options& o, const char* const (&names)[N], const char* context,
            std::string* why) {
  for (const char* name : names) {
    if (o.Has(name)) {
      *why = std::string("--") + name + " does not belong to '" + context + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

int RunCapture(const Args& args, const Command& self) {
  Session s;
  if (int status = ParseSession(args, self, &s); status != EXIT_DONE) return status;
  std::string why;
  int format = KV_FORMAT_CSV;
  double roll_seconds = 0, scan_seconds = 0;
  std::string out = s.options.Text("out", DEFAULT_BASE_NAME);
  if (s.options.Has("format") &&
      (kv_format_from_name(s.options.Text("format").c_str(), &format) != KV_OK ||
       format < 0 || format >= static_cast<int>(std::size(EXTENSIONS)))) {
    return Fail(EXIT_USAGE, "--format wants csv, npy, wav, json or sr, not '" +
                                s.options.Text("format") + "'");
  }
  if (!s.options.Real("roll", &roll_seconds, &why) || !s.options.Real("scan", &scan_seconds, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if (out.empty()) return Fail(EXIT_USAGE, "--out must not be empty");
  bool roll = s.options.Has("roll"), scan = s.options.Has("scan");
  if (roll && scan) return Fail(EXIT_USAGE, "give either --roll or --scan, not both");
  double seconds = roll ? roll_seconds : scan_seconds;
  if ((roll || scan) && (seconds <= 0 || seconds > MAX_STREAM_SECONDS)) {
    return Fail(EXIT_USAGE, std::string(roll ? "--roll" : "--scan") +
                                " wants a number of seconds above 0 (at most a week)");
  }
  if ((!roll && !scan && !NoneOf(s.options, RECORD_ONLY, "capture without --roll or --scan", &why)) ||
      ((roll || scan) && !NoneOf(s.options, STREAM_ONLY, "capture --roll or --scan", &why))) {
    return Fail(EXIT_USAGE, why);
  }
  if (scan && (s.options.Has("record") || s.options.Has("position"))) {
    return Fail(EXIT_USAGE, "--scan sets the record from its seconds and starts now: "
                            "--record and --position do not apply");
  }
  if (s.options.Has("stdout") && format != KV_FORMAT_CSV) {
    return Fail(EXIT_USAGE, "--stdout streams csv; npy, wav, json and sr need a file");
  }
  std::string prefix = OutputPrefix(out, IsFolder(out));
  if (!CheckWritable(prefix + ".png", &why)) return Fail(EXIT_FAILED, why);
  if (int status = Connect(&s); status != EXIT_DONE) return status;
  if (!roll && !scan) return Capture(s, format, prefix);
  return Stream(s, roll ? KV_STREAM_ROLL : KV_STREAM_SCAN, format, prefix, seconds);
}

int RunMeasure(const Args& args, const Command& self) {
  Session s;
  if (int status = ParseSession(args, self, &s); status != EXIT_DONE) return status;
  std::string format = s.options.Text("format", "text");
  if (format != "text" && format != "json") {
    return Fail(EXIT_USAGE, "--format wants text or json, not '" + format + "'");
  }
  if (int status = Connect(&s); status != EXIT_DONE) return status;
  RecordOwner owner;
  kv_record_info info{};
  if (int status = TakeRecord(s, &owner, &info); status != EXIT_DONE) return status;
  WarnOverRange(info);
  PrintMeasurements(owner.record, info, format == "json");
  return EXIT_DONE;
}

}  // namespace kvscope
