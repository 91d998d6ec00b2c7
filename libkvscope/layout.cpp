#include "libkvscope/layout.h"

#include <cerrno>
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

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

const char* const STREAM_NAMES[] = {"", "roll", "scan"};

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

std::vector<std::pair<std::string, std::string>> Layout::Metadata(bool over_range_known) const {
  std::string scales, offsets;
  for (int c : channels) {
    std::string name = (scales.empty() ? "CH" : ", CH") + std::to_string(c + 1) + " ";
    scales += name + Engineering(info.volts_per_div[c], "V");
    offsets += name + Engineering(info.offset_v[c], "V");
  }
  bool streamed = info.streamed != 0;
  std::string trigger =
      streamed ? std::string("none (") + STREAM_NAMES[info.streamed % 3] + ": time runs from the first sample)"
               : "CH" + std::to_string(info.trigger_source + 1) +
                     (info.trigger_edge == KV_EDGE_FALLING ? " falling" : " rising") + " at " +
                     Engineering(info.trigger_level_v, "V") + ", sample " + Number(info.trigger_index) +
                     " is time 0" + (info.forced ? ", forced: no trigger came" : "");
  std::string over = !over_range_known ? "see the last line of the file"
                     : info.over_range_mask == 0
                         ? "none"
                         : ChannelNames(info.over_range_mask) +
                               " reached the converter's ends: the signal is clipped there, levels and "
                               "measurements of that channel are not the signal's";
  std::vector<std::pair<std::string, std::string>> lines;
  if (!source.empty()) lines.emplace_back("instrument", source);
  lines.insert(lines.end(), {
      {"channels", ChannelNames(info.channel_mask)},
      {"volts per division", scales},
      {"offset", offsets},
      {"sample rate", Number(info.sample_rate_hz) + " Sa/s"},
      {"time base", streamed ? "as streamed" : Engineering(info.seconds_per_div, "s") + "/div"},
      {"samples per channel", Number(static_cast<double>(info.length))},
      {"trigger", trigger},
      {"over range", over},
      {"units", std::string(streamed ? "time in seconds from the first sample; "
                                     : "time in seconds from the trigger; ") +
                    (raw ? "raw codes 0-255" : "volts = (code - position) / " + Number(info.codes_per_div) +
                                                   " * V/div") +
                    "; scale from the instrument profile"},
  });
  return lines;
}

bool WriteBytes(FILE* out, const void* data, size_t size, std::string* detail) {
  if ((size == 0 || std::fwrite(data, 1, size, out) == size) && !std::ferror(out)) return true;
  *detail = std::string("writing the file failed: ") + std::strerror(errno);
  return false;
}

}  // namespace kvlayer
