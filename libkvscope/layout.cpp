#include "libkvscope/layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

namespace kvlayer {
namespace {

struct Prefix {
  double scale;
  const char* name;
};
constexpr Prefix PREFIXES[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""},
                               {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}};

const char* const STREAM_NAMES[] = {"record", "roll", "scan"};

}  // namespace

std::string Engineering(double value, const char* unit) {
  char text[48];
  if (value == 0 || !std::isfinite(value)) {
    std::snprintf(text, sizeof text, "%g %s", value, unit);
    return text;
  }
  for (const Prefix& p : PREFIXES) {
    if (std::fabs(value) >= p.scale * 0.9995 || &p == &PREFIXES[std::size(PREFIXES) - 1]) {
      std::snprintf(text, sizeof text, "%.3g %s%s", value / p.scale, p.name, unit);
      return text;
    }
  }
  return text;
}

std::string NumberText(double value) {
  if (!std::isfinite(value)) return "null";
  // 15 digits reads as people write numbers (2000000, not 2e+06); 17 when
  // 15 would not read back as the same double.
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  if (std::strtod(text, nullptr) != value) std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

Layout Layout::Of(const kv_record_info& info, uint32_t flags, const std::string& source) {
  Layout l;
  l.info = info;
  l.raw = (flags & KV_SAVE_RAW) != 0;
  l.source = source;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (((info.channel_mask >> c) & 1u) == 0) continue;
    l.channels.push_back(c);
    l.position[c] = std::round(info.midscale_code + info.offset_v[c] / info.volts_per_div[c] * info.codes_per_div);
  }
  return l;
}

double Layout::TimeOf(uint64_t index) const {
  return (static_cast<double>(index) - info.trigger_index) / info.sample_rate_hz;
}

double Layout::VoltsOf(int channel, double code) const {
  return (code - position[channel]) / info.codes_per_div * info.volts_per_div[channel];
}

std::string Layout::ChannelNames(uint32_t mask) const {
  std::string names;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (((mask >> c) & 1u) == 0) continue;
    names += (names.empty() ? "CH" : ", CH") + std::to_string(c + 1);
  }
  return names.empty() ? "none" : names;
}

std::vector<std::string> Layout::Columns() const {
  std::vector<std::string> columns = {"time_s"};
  for (int c : channels) columns.push_back("CH" + std::to_string(c + 1) + (raw ? "_code" : "_V"));
  return columns;
}

std::vector<MetaItem> Layout::Metadata() const {
  bool streamed = info.streamed != 0;
  std::vector<MetaItem> items;
  auto text = [&](const std::string& key, const std::string& value) { items.push_back({key, value, false}); };
  auto number = [&](const std::string& key, double value) { items.push_back({key, NumberText(value), true}); };
  if (!source.empty()) text("instrument", source);
  text("acquisition", STREAM_NAMES[info.streamed % 3]);
  text("channels", ChannelNames(info.channel_mask));
  for (int c : channels) {
    std::string name = "CH" + std::to_string(c + 1);
    number(name + "_volts_per_div_V", info.volts_per_div[c]);
    number(name + "_offset_V", info.offset_v[c]);
    number(name + "_zero_code", position[c]);
    number(name + "_probe", info.probe[c] > 0 ? info.probe[c] : 1);
    if ((info.squared_mask >> c) & 1u) text(name + "_unit", "V^2");
  }
  number("codes_per_div", info.codes_per_div);
  number("sample_rate_hz", info.sample_rate_hz);
  if (!streamed) {
    number("time_per_div_s", info.seconds_per_div);
    number("samples_per_channel", static_cast<double>(info.length));
    text("trigger_source", "CH" + std::to_string(info.trigger_source + 1));
    text("trigger_edge", info.trigger_edge == KV_EDGE_FALLING ? "falling" : "rising");
    number("trigger_level_V", info.trigger_level_v);
    number("trigger_index", info.trigger_index);
    number("averages", std::max<uint32_t>(info.averages, 1));
    items.push_back({"trigger_forced", info.forced ? "true" : "false", true});
  }
  text("units", std::string(streamed ? "time_s in seconds from the first sample; "
                                     : "time_s in seconds from the trigger (sample trigger_index); ") +
                    (raw ? "CHn_code raw codes 0-255, volts = (code - CHn_zero_code) / codes_per_div * "
                           "CHn_volts_per_div_V"
                         : "CHn_V in volts") +
                    "; scales from the instrument profile");
  return items;
}

bool WriteBytes(FILE* out, const void* data, size_t size, std::string* detail) {
  if ((size == 0 || std::fwrite(data, 1, size, out) == size) && !std::ferror(out)) return true;
  *detail = std::string("writing the file failed: ") + std::strerror(errno);
  return false;
}

}  // namespace kvlayer
