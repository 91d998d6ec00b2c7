// kvscope spectrum, autoset and measure: the layer's analysis asked for and
// shown, on a capture or on a saved record (a FILE word).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/capture_record.h"
#include "cli/commands.h"
#include "cli/host.h"
#include "cli/measure_report.h"
#include "cli/output_prefix.h"
#include "cli/plot.h"
#include "cli/units.h"

namespace kvscope {
namespace {

constexpr size_t PEAKS_SHOWN = 5;
constexpr uint64_t MAX_STATS_RECORDS = 100000;
constexpr double PLOT_DB_RANGE = 100;  // dB from the top of the spectrum's plot to its bottom
constexpr double PLOT_DB_STEP = 10;
constexpr const char* DEFAULT_SPECTRUM_NAME = "spectrum";

struct SpectrumFree {
  void operator()(kv_spectrum* s) const { kv_spectrum_free(s); }
};
using Spectrum = std::unique_ptr<kv_spectrum, SpectrumFree>;

// Options a saved record cannot take: those that set or reach an instrument.
bool OnlyFileOptions(const Options& o, const std::vector<std::string>& allowed, std::string* why) {
  return o.OnlyThese(allowed, "a saved record", why);
}

// The record of a FILE word; EXIT_DONE or the exit status after the reason.
int LoadRecord(const std::string& path, RecordOwner* owner, kv_record_info* info) {
  int status = kv_record_load(path.c_str(), &owner->record);
  if (status != KV_OK) return Fail(status == KV_ERR_IO ? EXIT_FAILED : EXIT_USAGE, kv_last_error(nullptr));
  info->size = sizeof *info;
  kv_record_info_get(owner->record, info);
  std::fprintf(stderr, "read %llu samples per channel at %s from %s\n", static_cast<unsigned long long>(info->length),
               Engineering(info->sample_rate_hz, "Sa/s").c_str(), path.c_str());
  return EXIT_DONE;
}

// The record to analyse: the FILE word's, or one captured with the settings.
int RecordOf(Session& s, const std::vector<std::string>& file_options, RecordOwner* owner, kv_record_info* info) {
  std::string why;
  if (!s.options.positional().empty()) {
    if (!OnlyFileOptions(s.options, file_options, &why)) return Fail(EXIT_USAGE, why);
    return LoadRecord(s.options.positional()[0], owner, info);
  }
  if (int status = OpenSession(&s); status != EXIT_DONE) return status;
  return TakeRecord(s, owner, info);
}

// The levels of every bin of `spectrum` in dBV.
std::vector<double> Levels(const kv_spectrum* spectrum, uint64_t bins) {
  std::vector<double> levels(bins);
  kv_spectrum_levels(spectrum, KV_LEVEL_DBV, 0, bins, levels.data());
  return levels;
}

bool WriteSpectrumCsv(const std::string& path, const std::vector<int>& channels,
                      const std::vector<Spectrum>& spectra, std::string* why) {
  kv_spectrum_info info{};
  info.size = sizeof info;
  kv_spectrum_info_get(spectra[0].get(), &info);
  std::vector<std::vector<double>> levels;
  for (const Spectrum& s : spectra) levels.push_back(Levels(s.get(), info.bins));
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "w"), std::fclose);
  if (!out) return (*why = "cannot write " + path, false);
  std::fputs("frequency_hz", out.get());
  for (int c : channels) std::fprintf(out.get(), ",CH%d_dBV", c + 1);
  std::fprintf(out.get(), "\n# window: %s\n# averages: %u\n# bin_hz: %.10g\n", kv_window_name(info.window),
               info.averages, info.bin_hz);
  for (uint64_t k = 0; k < info.bins; ++k) {
    std::fprintf(out.get(), "%.10g", static_cast<double>(k) * info.bin_hz);
    for (const auto& l : levels) std::fprintf(out.get(), ",%.6f", l[k]);
    std::fputc('\n', out.get());
  }
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) return (*why = "writing " + path + " failed", false);
  return true;
}

// The spectra as traces on the plot's 0..255 scale: the top at the highest
// level rounded up to 10 dB, 100 dB below it at the bottom.
bool PlotSpectra(const std::string& path, const std::vector<int>& channels, const std::vector<Spectrum>& spectra,
                 std::string* why) {
  kv_spectrum_info info{};
  info.size = sizeof info;
  kv_spectrum_info_get(spectra[0].get(), &info);
  std::vector<std::vector<double>> levels;
  double top = -300;
  for (const Spectrum& s : spectra) {
    levels.push_back(Levels(s.get(), info.bins));
    top = std::max(top, *std::max_element(levels.back().begin() + 1, levels.back().end()));
  }
  top = std::ceil(top / PLOT_DB_STEP) * PLOT_DB_STEP;
  std::vector<Trace> traces;
  for (size_t i = 0; i < channels.size(); ++i) {
    Trace t;
    t.label = "CH" + std::to_string(channels[i] + 1) + " DBV, TOP " + std::to_string(static_cast<int>(top)) +
              " DBV, 0 TO " + Engineering(info.bin_hz * static_cast<double>(info.bins - 1), "HZ");
    t.colour = static_cast<size_t>(channels[i]);
    for (double level : levels[i]) {
      double code = 255 * (level - (top - PLOT_DB_RANGE)) / PLOT_DB_RANGE;
      t.samples.push_back(static_cast<uint16_t>(std::clamp(code, 0.0, 255.0)));
    }
    traces.push_back(std::move(t));
  }
  return WritePng(RenderPlot(traces), path, why);
}

void PrintPeaks(int channel, const kv_spectrum* spectrum) {
  kv_peak peaks[PEAKS_SHOWN];
  size_t count = 0;
  kv_spectrum_peaks(spectrum, KV_LEVEL_DBV, peaks, PEAKS_SHOWN, &count);
  std::printf("CH%d peaks:\n", channel + 1);
  for (size_t i = 0; i < count; ++i) {
    std::printf("  %14s  %8.2f dBV\n", Engineering(peaks[i].frequency_hz, "Hz", 6, true).c_str(), peaks[i].level);
  }
}

// Adds the spectra of `record` to `spectra` (made on the first record).
int AddSpectra(const kv_record* record, const std::vector<int>& channels, int window, std::vector<Spectrum>* spectra) {
  for (size_t i = 0; i < channels.size(); ++i) {
    int status = KV_OK;
    if (spectra->size() <= i) {
      kv_spectrum* s = nullptr;
      status = kv_spectrum_compute(record, channels[i], window, &s);
      if (status == KV_OK) spectra->emplace_back(s);
    } else {
      status = kv_spectrum_accumulate((*spectra)[i].get(), record, channels[i]);
    }
    if (status != KV_OK) return Fail(EXIT_FAILED, std::string("the spectrum: ") + kv_last_error(nullptr));
  }
  return EXIT_DONE;
}

}  // namespace

const std::vector<OptionSpec> SPECTRUM_OPTIONS = WithSettings({
    {"window", "NAME", "rectangular, hann, hamming, blackman-harris or flattop (default hann)"},
    {"out", "PREFIX", "write PREFIX.csv (frequency_hz, CHn_dBV) and PREFIX.png (default spectrum)"},
});

const std::vector<OptionSpec> AUTOSET_OPTIONS = WithSettings({});

int RunSpectrum(const Args& args, const Command& self) {
  Session s;
  if (int status = ParseSession(args, self, &s, 1); status != EXIT_DONE) return status;
  int window = KV_WINDOW_HANN;
  if (s.options.Has("window") && kv_window_from_name(s.options.Text("window").c_str(), &window) != KV_OK) {
    return Fail(EXIT_USAGE, "--window wants rectangular, hann, hamming, blackman-harris or flattop, not '" +
                                s.options.Text("window") + "'");
  }
  // Here --average counts spectra, power averaged; each record is a single one.
  const unsigned spectra_wanted = s.request.averages;
  s.request.averages = 1;
  std::string out = s.options.Text("out", DEFAULT_SPECTRUM_NAME), why;
  if (out.empty()) return Fail(EXIT_USAGE, "--out must not be empty");
  RecordOwner owner;
  kv_record_info info{};
  if (int status = RecordOf(s, {"window", "out"}, &owner, &info); status != EXIT_DONE) return status;
  std::vector<int> channels;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((info.channel_mask >> c) & 1u) channels.push_back(c);
  }
  std::vector<Spectrum> spectra;
  if (int status = AddSpectra(owner.record, channels, window, &spectra); status != EXIT_DONE) return status;
  for (unsigned n = 1; n < spectra_wanted && s.instrument; ++n) {
    RecordOwner next;
    if (int status = TakeRecord(s, &next, &info); status != EXIT_DONE) return status;
    if (int status = AddSpectra(next.record, channels, window, &spectra); status != EXIT_DONE) return status;
  }
  std::string prefix = OutputPrefix(out, false);
  for (size_t i = 0; i < channels.size(); ++i) PrintPeaks(channels[i], spectra[i].get());
  if (!WriteSpectrumCsv(prefix + ".csv", channels, spectra, &why) ||
      !PlotSpectra(prefix + ".png", channels, spectra, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  std::fprintf(stderr, "wrote %s.csv and %s.png\n", prefix.c_str(), prefix.c_str());
  return EXIT_DONE;
}

int RunMeasure(const Args& args, const Command& self) {
  Session s;
  if (int status = ParseSession(args, self, &s, 1); status != EXIT_DONE) return status;
  std::string format = s.options.Text("format", "text"), why;
  if (format != "text" && format != "json") {
    return Fail(EXIT_USAGE, "--format wants text or json, not '" + format + "'");
  }
  uint64_t records = 0;
  if (!s.options.Unsigned("stats", 1, MAX_STATS_RECORDS, &records, &why)) return Fail(EXIT_USAGE, why);
  if (records > 0 && !s.options.positional().empty()) {
    return Fail(EXIT_USAGE, "--stats captures: a saved record is one record");
  }
  RecordOwner owner;
  kv_record_info info{};
  if (int status = RecordOf(s, {"format"}, &owner, &info); status != EXIT_DONE) return status;
  WarnOverRange(info);
  if (records == 0) {
    PrintMeasurements(owner.record, info, format == "json");
    return EXIT_DONE;
  }
  std::vector<ChannelStatistics> results;
  std::vector<std::unique_ptr<kv_stats, void (*)(kv_stats*)>> stats;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (((info.channel_mask >> c) & 1u) == 0) continue;
    kv_stats* one = nullptr;
    kv_stats_create(c, &one);
    stats.emplace_back(one, kv_stats_free);
    results.push_back({c, {}});
  }
  for (uint64_t n = 0; n < records; ++n) {
    if (n > 0) {
      kv_record_free(owner.record);
      owner.record = nullptr;
      if (int status = TakeRecord(s, &owner, &info); status != EXIT_DONE) return status;
    }
    for (auto& one : stats) kv_stats_add(one.get(), owner.record);
  }
  for (size_t i = 0; i < results.size(); ++i) {
    results[i].values.size = sizeof results[i].values;
    kv_stats_get(stats[i].get(), &results[i].values);
  }
  std::string report = format == "json" ? StatisticsJson(results) + "\n" : StatisticsTable(results);
  std::fputs(report.c_str(), stdout);
  return EXIT_DONE;
}

// The options that set what autoset chose, as kvscope takes them.
std::string AutosetOptions(const kv_settings& s) {
  std::string channels, vdiv, offset, probe;
  bool probes = false;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!s.channel[c].enabled) continue;
    std::string n = std::to_string(c + 1);
    channels += (channels.empty() ? "" : ",") + n;
    char text[96];
    std::snprintf(text, sizeof text, "%s%s:%g", vdiv.empty() ? "" : ",", n.c_str(), s.channel[c].volts_per_div);
    vdiv += text;
    std::snprintf(text, sizeof text, "%s%s:%g", offset.empty() ? "" : ",", n.c_str(), s.channel[c].offset_v);
    offset += text;
    std::snprintf(text, sizeof text, "%s%s:%g", probe.empty() ? "" : ",", n.c_str(), s.probe[c]);
    probe += text;
    probes = probes || s.probe[c] != 1;
  }
  char rest[160];
  std::snprintf(rest, sizeof rest, " --tdiv %g --record %u --trigger %d --level %g%s", s.seconds_per_div,
                s.record_length, s.trigger_source + 1, s.trigger_level_v,
                s.trigger_edge == KV_EDGE_FALLING ? " --falling" : "");
  return "--channels " + channels + " --vdiv " + vdiv + " --offset " + offset + rest +
         (probes ? " --probe " + probe : "");
}

int RunAutoset(const Args& args, const Command& self) {
  Session s;
  if (int status = ParseSession(args, self, &s); status != EXIT_DONE) return status;
  if (s.options.Has("autoset")) return Fail(EXIT_USAGE, "--autoset does not belong to 'autoset': it is what it does");
  if (int status = OpenSession(&s); status != EXIT_DONE) return status;
  if (int status = Autoset(&s); status != EXIT_DONE) return status;
  std::printf("%s\n", AutosetOptions(s.chosen).c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
