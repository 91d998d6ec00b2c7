// kvscope capture and measure: a triggered record to a data file and a PNG,
// a roll or scan streamed to a file or stdout, measurements. libkvscope runs
// the instrument and writes the files; kvscope parses, reports and plots.
// The one-record capture is in capture_record.cpp, the roll and scan in
// capture_stream.cpp, what they share in capture_session.cpp.
#include <filesystem>

#include "cli/capture_record.h"
#include "cli/capture_stream.h"
#include "cli/commands.h"
#include "cli/host.h"
#include "cli/instrument.h"
#include "cli/output_prefix.h"
#include "cli/settings.h"

namespace kvscope {

const std::vector<OptionSpec> CAPTURE_OPTIONS = WithSettings({
             {"out", "PREFIX", "write PREFIX.<format> and PREFIX.png (default capture; a folder "
                               "such as data/ gets data/capture)"},
             {"format", "csv|npy|wav|json|sr", "file format; sr is a sigrok session (default csv)"},
             {"raw", nullptr, "write sample codes 0-255 instead of volts"},
             {"measure", nullptr, "also print measurements of every channel"},
             {"roll", "SECONDS", "stream this many seconds of samples (Ctrl-C ends it early)"},
             {"scan", "SECONDS", "stream a scan: one record of this many seconds from now, no trigger"},
             {"stdout", nullptr, "roll or scan: stream CSV to standard output and write no file "
                                 "(--out PREFIX: also PREFIX.png); a reader that closes it ends the stream"},
});
const std::vector<OptionSpec> MEASURE_OPTIONS =
    WithSettings({{"format", "text|json", "report format"},
                  {"stats", "N", "capture N records: count, mean, min, max and deviation of each measurement"}});

namespace {

constexpr double MAX_STREAM_SECONDS = 7 * 24 * 3600.0;
// Options that apply to one kind of capture only.
constexpr const char* STREAM_ONLY[] = {"stdout"};
constexpr const char* RECORD_ONLY[] = {"measure", "average"};

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// --out data/ names a folder: it is made when it is not there yet.
bool NamesFolder(const std::string& out) {
#if defined(_WIN32)
  if (out.back() == '\\') return true;
#endif
  return out.back() == '/';
}

bool MakeFolder(const std::string& path, std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error) return true;
  *why = "cannot make the folder " + path + ": " + error.message();
  return false;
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
       format < 0 || format >= FORMAT_COUNT)) {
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
  if ((!roll && !scan && !NoneOf(s.options, STREAM_ONLY, "capture without --roll or --scan", &why)) ||
      ((roll || scan) && !NoneOf(s.options, RECORD_ONLY, "capture --roll or --scan", &why))) {
    return Fail(EXIT_USAGE, why);
  }
  if (scan && (s.options.Has("record") || s.options.Has("position"))) {
    return Fail(EXIT_USAGE, "--scan sets the record from its seconds and starts now: "
                            "--record and --position do not apply");
  }
  if (s.options.Has("stdout") && format != KV_FORMAT_CSV) {
    return Fail(EXIT_USAGE, "--stdout streams csv; npy, wav, json and sr need a file");
  }
  if (NamesFolder(out) && !MakeFolder(out, &why)) return Fail(EXIT_FAILED, why);
  std::string prefix = OutputPrefix(out, IsFolder(out));
  // A stream to stdout writes no file unless --out asks for its plot.
  bool plot = !s.options.Has("stdout") || s.options.Has("out");
  if (plot && !CheckWritable(prefix + ".png", &why)) return Fail(EXIT_FAILED, why);
  s.streamed = roll || scan;
  if (int status = OpenSession(&s); status != EXIT_DONE) return status;
  if (!roll && !scan) return CaptureRecord(s, format, prefix);
  return CaptureStream(s, roll ? KV_STREAM_ROLL : KV_STREAM_SCAN, format, plot ? prefix : "", seconds);
}

}  // namespace kvscope
