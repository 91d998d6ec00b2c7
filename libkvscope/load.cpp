// kv_record_load: a saved record back into a kv_record. The format is told
// by the file's first bytes; the record's scales come from the metadata
// where the file has them (CSV, JSON), else from the volts themselves.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <set>

#include "common/instrument_profile.h"
#include "hostio/hostio.h"
#include "libkvscope/instrument.h"
#include "libkvscope/load.h"
#include "libkvscope/record.h"

namespace kvlayer {
namespace {

constexpr uint64_t MAX_FILE = 1ull << 30;
// Measured in codes, not volts: a computed code of 127.9995 counts as 128, one of 127.99 lies off
// the codes.
constexpr double CODE_TOLERANCE = 1e-3;
constexpr double MAX_CODE = 255;
// Highest averages count Build takes over from a file's metadata.
constexpr double MAX_AVERAGES = 1024;  // volts that land this close to a code are that code

// One readable format: `matches` decides from the file's bytes, `parse` fills the contents or
// explains its failure in *detail, and `name` tells the user in that failure which format was
// assumed.
struct Format {
  const char* name;
  bool (*matches)(const std::string& bytes);
  bool (*parse)(const std::string& bytes, FileContents* out, std::string* detail);
};

// A WAV file holds samples scaled for sound, without the settings lines
// that give volts and times back.
bool RefuseWav(const std::string&, FileContents*, std::string* detail) {
  *detail = "a WAV file keeps no settings to read volts and times back from; save the record as CSV, npy, "
            "JSON or .sr";
  return false;
}

// The order matters, because the first match decides. CSV matches everything and so has to stay
// last, and WAV is listed only so that it gets its own refusal instead of a CSV parse error.
const Format FORMATS[] = {
    {"WAV",
     [](const std::string& b) { return b.size() >= 12 && b.rfind("RIFF", 0) == 0 && b.compare(8, 4, "WAVE") == 0; },
     RefuseWav},
    {"npy", [](const std::string& b) { return b.rfind("\x93NUMPY", 0) == 0; }, ParseNpy},
    {"sigrok session", [](const std::string& b) { return b.rfind("PK\x03\x04", 0) == 0; }, ParseSigrok},
    {"JSON", [](const std::string& b) { return b.find_first_not_of(" \t\r\n") != std::string::npos &&
                                                b[b.find_first_not_of(" \t\r\n")] == '{'; }, ParseJson},
    {"CSV", [](const std::string&) { return true; }, ParseCsv},
};

// A key that is missing and a value that is not a number are treated alike: both give `otherwise`.
double Meta(const FileContents& f, const std::string& key, double otherwise) {
  auto it = f.metadata.find(key);
  double v = 0;
  return it != f.metadata.end() && ParseNumber(it->second, &v) ? v : otherwise;
}

std::string MetaText(const FileContents& f, const std::string& key) {
  auto it = f.metadata.find(key);
  return it == f.metadata.end() ? "" : it->second;
}

// Channel of a column "CHn_V" or "CHn_code", -1 for others; *raw for codes.
int ChannelOf(const std::string& column, bool* raw) {
  // The shortest name accepted is five characters, as in "CH1_V", which gives 0; "CH4_code" gives
  // 3 with *raw set. On this early return *raw is left as it was.
  if (column.size() < 5 || column.compare(0, 2, "CH") != 0 || column[2] < '1' || column[2] > '4') return -1;
  *raw = column.compare(3, std::string::npos, "_code") == 0;
  return column.compare(3, std::string::npos, "_V") == 0 || *raw ? column[2] - '1' : -1;
}

// One code step of `values`: the smallest gap between two distinct values.
double CodeStep(const std::vector<double>& values) {
  // Narrowing to float merges values that differ only in the last digits of a double, which would
  // otherwise pass for a tiny step. The set is sorted, so comparing neighbours is enough: 0, 0.04
  // and 0.12 have gaps of 0.04 and 0.08 and give 0.04. With fewer than two distinct values the
  // result is 0.
  std::set<float> distinct(values.begin(), values.end());
  double step = 0;
  for (auto it = distinct.begin(); it != distinct.end() && std::next(it) != distinct.end(); ++it) {
    double gap = *std::next(it) - *it;
    if (gap > 0 && (step == 0 || gap < step)) step = gap;
  }
  return step;
}

// The scale of channel c: the metadata's, or one code step of its volts.
void ChannelScale(const FileContents& f, int c, const std::vector<double>& volts, kv_record_info* info,
                  double* zero) {
  // codes_per_div and midscale_code must be set in `info` beforehand. A step of 0.04 V at 25 codes
  // per division gives 1 V/div, and volts that show no step give 1 V/div as well. The metadata may
  // hold a scale of 0, which makes the division for *zero give infinity or NaN, so the caller has
  // to check both results.
  std::string name = "CH" + std::to_string(c + 1);
  double step = CodeStep(volts);
  double guess = step > 0 ? step * info->codes_per_div : 1;
  info->volts_per_div[c] = Meta(f, name + "_volts_per_div_V", guess);
  info->offset_v[c] = Meta(f, name + "_offset_V", 0);
  info->probe[c] = Meta(f, name + "_probe", 1);
  *zero = Meta(f, name + "_zero_code", info->midscale_code + info->offset_v[c] / info->volts_per_div[c] * info->codes_per_div);
}

// Codes of a channel's volts on its scale; *exact false when a value lies off the codes.
void CodesOf(const std::vector<double>& volts, const kv_record_info& info, int c, double zero, kv_record* r,
             bool* exact) {
  r->codes[c].resize(volts.size());
  *exact = true;
  for (size_t i = 0; i < volts.size(); ++i) {
    // The inverse of Layout::VoltsOf. With zero 128, 1 V/div and 25 codes per division, 0.4 V is
    // code 138, while 0.5 V gives 140.5 and clears *exact. A code is stored in either case; *exact
    // only tells the caller whether the codes alone can stand for the volts.
    double code = zero + volts[i] / info.volts_per_div[c] * info.codes_per_div;
    double rounded = std::round(code);
    if (std::fabs(code - rounded) > CODE_TOLERANCE || rounded < 0 || rounded > MAX_CODE) *exact = false;
    r->codes[c][i] = CodeOf(info, zero, c, volts[i]);
  }
}

// Turns parsed columns into a record, with values[0] as the time axis. The codes per division,
// midscale and sample rate are settled first, since the trigger index and channel scales are
// computed from them. *out is set only at the very end, so a refused file leaves it alone.
int Build(const FileContents& f, const std::string& path, std::unique_ptr<kv_record>* out) {
  auto r = std::make_unique<kv_record>();
  kv_record_info& info = r->info;
  info.size = sizeof info;
  const std::vector<double>& time = f.values[0];
  info.length = time.size();
  info.codes_per_div = Meta(f, "codes_per_div", kv::DefaultProfile().codes_per_division);
  // Written as a negated comparison so that NaN is refused as well.
  if (!(info.codes_per_div > 0)) return FailFree(KV_ERR_DATA, path + ": codes_per_div is not above 0");
  info.midscale_code = kv::DefaultProfile().midscale_code;
  // Taken from the first two times alone: 0 and 1e-6 give 1 MHz. Two equal times give infinity and
  // falling times a negative rate, and the check below refuses both unless the metadata names a
  // rate.
  double rate = time.size() > 1 ? 1 / (time[1] - time[0]) : 0;
  info.sample_rate_hz = Meta(f, "sample_rate_hz", rate);
  if (!(info.sample_rate_hz > 0) || !std::isfinite(info.sample_rate_hz)) {
    return FailFree(KV_ERR_DATA, path + ": the file names no sample rate and has too few samples to show one");
  }
  // Undoes Layout::TimeOf for sample 0: a first time of -0.0005 s at 1 MHz puts the trigger at
  // 500. Rounding removes what the decimal text of the time lost.
  info.trigger_index = Meta(f, "trigger_index", time.empty() ? 0 : std::round(-time[0] * info.sample_rate_hz));
  // Without the key, the record's whole duration is spread over the divisions of the default
  // profile.
  info.seconds_per_div = Meta(f, "time_per_div_s", info.length / info.sample_rate_hz / kv::DefaultProfile().divisions);
  info.trigger_level_v = Meta(f, "trigger_level_V", 0);
  std::string source = MetaText(f, "trigger_source");
  // "CH3" gives 2; a missing or unexpected name gives channel 0.
  info.trigger_source = source.size() == 3 && source[2] >= '1' && source[2] <= '4' ? source[2] - '1' : 0;
  info.trigger_edge = MetaText(f, "trigger_edge") == "falling" ? KV_EDGE_FALLING : KV_EDGE_RISING;
  info.forced = MetaText(f, "trigger_forced") == "true";
  std::string acquisition = MetaText(f, "acquisition");
  info.streamed = acquisition == "roll" ? 1 : acquisition == "scan" ? 2 : 0;
  // Clamped before the cast, because converting a double outside the range of uint32_t is
  // undefined. A count of 0 becomes 1, and 5000 becomes 1024.
  info.averages = static_cast<uint32_t>(std::clamp(Meta(f, "averages", 1), 1.0, MAX_AVERAGES));
  info.attempts = 0;
  for (double& factor : info.probe) factor = 1;
  for (size_t k = 1; k < f.columns.size(); ++k) {
    bool raw = false;
    int c = ChannelOf(f.columns[k], &raw);
    // A mask bit that is already set means the channel has a second column, which is refused
    // rather than allowed to replace the first.
    if (c < 0 || ((info.channel_mask >> c) & 1u) != 0) {
      return FailFree(KV_ERR_DATA, path + ": line 1: column '" + f.columns[k].substr(0, 20) + "' is not a channel of ours");
    }
    info.channel_mask |= 1u << c;
    double zero = 0;
    const std::vector<double>& column = f.values[k];
    auto refuse_scale = [&] {
      return FailFree(KV_ERR_DATA, path + ": CH" + std::to_string(c + 1) + " has no scale above 0 V/div");
    };
    if (raw) {
      // Codes become volts only on the scale written beside them; a file
      // without one (npy) would give made-up volts.
      if (MetaText(f, "CH" + std::to_string(c + 1) + "_volts_per_div_V").empty()) {
        return FailFree(KV_ERR_DATA, path + ": " + f.columns[k] +
                                         " holds codes but the file names no volts per division: save volts, or "
                                         "codes as CSV or JSON");
      }
      ChannelScale(f, c, {}, &info, &zero);
      if (!(info.volts_per_div[c] > 0) || !std::isfinite(zero)) return refuse_scale();
      // The negated range test also catches NaN, and the floor test catches fractions such as
      // 12.5, so the assignment to codes below loses nothing.
      auto bad = std::find_if(column.begin(), column.end(),
                              [](double v) { return !(v >= 0 && v <= MAX_CODE) || v != std::floor(v); });
      if (bad != column.end()) {
        return FailFree(KV_ERR_DATA, path + ": sample " + std::to_string(bad - column.begin()) + " of " +
                                         f.columns[k] + " is not a code 0 to 255");
      }
      r->codes[c].assign(column.begin(), column.end());
    } else {
      ChannelScale(f, c, column, &info, &zero);
      if (!(info.volts_per_div[c] > 0) || !std::isfinite(zero)) return refuse_scale();
      bool exact = false;
      CodesOf(column, info, c, zero, r.get(), &exact);
      // The file's own volts are kept beside the codes when some value lies off the codes, or when
      // the parser did not mark the scale as exact; codes alone would then give back slightly
      // different volts.
      if (!exact || !f.exact_scale) r->volts[c].assign(column.begin(), column.end());
    }
    r->position[c] = zero;
    if (MetaText(f, "CH" + std::to_string(c + 1) + "_unit") == "V^2") info.squared_mask |= 1u << c;
  }
  // This check also guarantees that the search for the first channel below ends.
  if (info.channel_mask == 0) return FailFree(KV_ERR_DATA, path + ": the file has a time axis but no channel");
  int first = 0;
  while (((info.channel_mask >> first) & 1u) == 0) ++first;
  // One value for the whole record, taken from its lowest channel: 0.5 V/div at 25 codes per
  // division is 0.02 V per code.
  info.code_volts = info.volts_per_div[first] / info.codes_per_div;
  r->source = MetaText(f, "instrument");
  info.over_range_mask = OverRangeMask(*r);
  *out = std::move(r);
  return KV_OK;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

// On success the caller owns the record in *out; on failure *out is not written and the status
// says why.
KVSCOPE_API int kv_record_load(const char* path, kv_record** out) {
  if (path == nullptr || out == nullptr) return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_record_load: a null argument");
  std::string bytes, detail;
  kvhost::InputStatus read = kvhost::ReadInputFile(path, kvlayer::MAX_FILE, "a saved record", &bytes, &detail);
  if (read != kvhost::InputStatus::OPENED) return kvlayer::FailFree(KV_ERR_IO, detail);
  try {
    for (const kvlayer::Format& format : kvlayer::FORMATS) {
      if (!format.matches(bytes)) continue;
      kvlayer::FileContents contents;
      // A failed parse ends the load without trying later formats, so a damaged npy file is
      // reported as npy and not as bad CSV.
      if (!format.parse(bytes, &contents, &detail)) {
        return kvlayer::FailFree(KV_ERR_DATA, std::string(path) + ": " + detail + " (read as " + format.name + ")");
      }
      std::unique_ptr<kv_record> record;
      if (int status = kvlayer::Build(contents, path, &record); status != KV_OK) return status;
      *out = record.release();
      return KV_OK;
    }
  } catch (const std::bad_alloc&) {
    // Turned into a status here because an exception must not pass through the C interface to the
    // caller.
    return kvlayer::FailFree(KV_ERR_NO_MEMORY, std::string(path) + ": no memory for the record");
  }
  return kvlayer::FailFree(KV_ERR_DATA, std::string(path) + ": not a saved record");
}

}  // extern "C"
