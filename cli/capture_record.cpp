#include "cli/capture_record.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/capture_plot.h"
#include "cli/host.h"
#include "cli/measure_report.h"
#include "cli/units.h"

namespace kvscope {
namespace {

// A record longer than this is plotted from its envelope: a few points per
// pixel column keep every peak without a second copy of the record.
constexpr size_t PLOT_POINTS = 16384;

// The envelope of `count` volts of channel `channel` from sample 0 of a
// record, as its plot needs it: the samples themselves up to `most`, else a
// minimum and maximum per bucket in the order they came (peaks kept), read
// a piece at a time so the record is never copied whole. False when reading fails.
bool ReduceForPlot(const kv_record* record, int channel, uint64_t count, size_t most,
                   std::vector<float>* out) {
  out->clear();
  if (count <= most) {
    out->resize(count);
    return kv_record_volts(record, channel, 0, count, out->data()) == KV_OK;
  }
  size_t buckets = std::max<size_t>(most / 2, 1);
  std::vector<float> piece;
  out->reserve(2 * buckets);
  for (size_t b = 0; b < buckets; ++b) {
    uint64_t first = b * count / buckets, last = (b + 1) * count / buckets;
    piece.resize(last - first);
    if (kv_record_volts(record, channel, first, last - first, piece.data()) != KV_OK) return false;
    auto [lo, hi] = std::minmax_element(piece.begin(), piece.end());
    out->push_back(lo < hi ? *lo : *hi);
    out->push_back(lo < hi ? *hi : *lo);
  }
  return true;
}

// Reads a record's volts and writes its PNG to `path`; false with *why.
bool PlotRecord(const kv_record* record, const std::string& instrument, const std::string& path,
                std::string* why) {
  PlotSamples s;
  s.info.size = sizeof s.info;
  int status = kv_record_info_get(record, &s.info);
  for (int c : ChannelsOf(s.info)) {
    if (status != KV_OK) break;
    if (!ReduceForPlot(record, c, s.info.length, PLOT_POINTS, &s.volts[c])) status = KV_ERR_IO;
  }
  s.span = s.info.length;
  if (status != KV_OK) {
    *why = std::string("reading the record for its plot failed: ") + kv_strerror(status);
    return false;
  }
  return WritePng(RenderCapture(s, instrument), path, why);
}

// "CH1,CH3" of the channels in `mask`.
std::string ChannelNames(uint32_t mask) {
  std::string names;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((mask >> c) & 1u) names += (names.empty() ? "CH" : ",CH") + std::to_string(c + 1);
  }
  return names;
}

}  // namespace

int TakeRecord(Session& s, RecordOwner* owner, kv_record_info* info) {
  AbortOnStop(s.instrument->handle());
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
    ChannelMeasurements m{c, info.volts_per_div[c], {}, 1 / info.sample_rate_hz};
    m.values.size = sizeof m.values;
    if (kv_measure(record, c, &m.values) == KV_OK) results.push_back(m);
  }
  std::string report = json ? MeasurementJson(results) + "\n" : MeasurementTable(results);
  std::fputs(report.c_str(), stdout);
}

void WarnOverRange(const kv_record_info& info) {
  if (info.over_range_mask == 0) return;
  std::fprintf(stderr, "kvscope: %s went over range: samples at the converter's ends, the signal "
                       "is clipped; give a larger --vdiv\n",
               ChannelNames(info.over_range_mask).c_str());
}

int CaptureRecord(Session& s, int format, const std::string& prefix) {
  RecordOwner owner;
  kv_record_info info{};
  if (int status = TakeRecord(s, &owner, &info); status != EXIT_DONE) return status;
  std::fprintf(stderr, "captured %llu samples per channel from %s at %s%s%s\n",
               static_cast<unsigned long long>(info.length), s.target.Describe().c_str(),
               Engineering(info.sample_rate_hz, "Sa/s").c_str(),
               info.forced ? " (no trigger: forced)" : "",
               info.attempts > std::max<uint32_t>(info.averages, 1)
                   ? (", the readout took " + std::to_string(info.attempts) + " attempts").c_str()
                   : "");
  WarnOverRange(info);
  std::string data = DataPath(prefix, format), png = prefix + ".png", why;
  int status = kv_record_save(owner.record, data.c_str(), format,
                              s.options.Has("raw") ? KV_SAVE_RAW : 0);
  if (status != KV_OK) return Fail(EXIT_FAILED, s.instrument->Failure(status, "writing " + data));
  if (!PlotRecord(owner.record, s.target.Describe(), png, &why)) return Fail(EXIT_FAILED, why);
  std::fprintf(stderr, "wrote %s and %s\n", data.c_str(), png.c_str());
  if (s.options.Has("measure")) PrintMeasurements(owner.record, info, false);
  return EXIT_DONE;
}

}  // namespace kvscope
