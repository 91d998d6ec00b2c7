#include "cli/settings.h"

#include <cstdio>
#include <iterator>

#include "hostio/hostio.h"

namespace kvscope {

const OptionSpec SETTING_OPTIONS[] = {
    {"channels", "LIST", "channels to switch on, e.g. 1,2,3,4 (default all)"},
    {"vdiv", "VOLTS", "volts per division, all channels (0.5, 200mV) or per channel (1:0.5,2:2); "
                      "the nearest step is taken (default 0.5)"},
    {"vdiv-step", "STEP", "volts per division as a step 0-8 (steps below), or per channel 1:5,2:7"},
    {"offset", "VOLTS", "vertical offset in volts, all channels or per channel (1:0.5,2:-1); "
                        "the screen's centre shows -OFFSET (default 0)"},
    {"offset-code", "CODE", "vertical position as the code of 0 V, 0-255, 128 the centre; or "
                            "per channel"},
    {"rate", "RATE", "sample rate: 2M, 2MSa/s or 2MHz; the nearest step is taken (default 2M)"},
    {"tdiv", "SECONDS", "time per division instead of --rate: 500us, 1ms (record over 10 divisions)"},
    {"timebase", "STEP", "time base as a step 0-37, 0 the fastest (steps below)"},
    {"record", "N", "samples per channel (default 10240)"},
    {"trigger", "CH", "trigger source channel 1-4 (default 1)"},
    {"level", "VOLTS", "trigger level in volts of the trigger channel: 0.2, 200mV (default 0)"},
    {"level-code", "CODE", "trigger level as a code 0-255 of the trigger channel"},
    {"falling", nullptr, "trigger on the falling edge"},
    {"position", "PERCENT", "share of the record before the trigger, 0-100 (default 50)"},
    {"force-after", "SECONDS", "force the trigger after this long (default 2)"},
    {"retries", "N", "repeat a failed readout up to N times (default 2)"},
    {"profile", "FILE", "instrument profile to scale with (default: the built-in one)"},
    {"probe", "FACTOR", "probe attenuation, all channels (10) or per channel (1:10,2:1); every volt "
                        "given and shown is at the probe tip (default 1)"},
    {"average", "N", "average N triggered records into each one, 1-1024 (spectrum: N spectra)"},
    {"autoset", nullptr, "find the signals and set channels, scales, trigger and time base for them first"},
};

const size_t SETTING_OPTION_COUNT = std::size(SETTING_OPTIONS);

const std::vector<RetiredOption> RETIRED_OPTIONS = {
    {"volts", "--volts took a step: give --vdiv VOLTS (e.g. --vdiv 0.5) or --vdiv-step STEP"},
};

namespace {

constexpr double MAX_FORCE_AFTER_S = 3600;
constexpr unsigned MAX_CODE = 255;
constexpr int CHANNELS = KV_CHANNELS;

// Two options that set one thing: at most one may be given.
struct Alternatives {
  const char* first;
  const char* second;
  const char* third;  // may be null
};
constexpr Alternatives EXCLUSIVE[] = {
    {"vdiv", "vdiv-step", nullptr},
    {"offset", "offset-code", nullptr},
    {"rate", "tdiv", "timebase"},
    {"level", "level-code", nullptr},
};

bool OneOfEach(const Options& o, std::string* why) {
  for (const Alternatives& a : EXCLUSIVE) {
    int given = o.Has(a.first) + o.Has(a.second) + (a.third != nullptr && o.Has(a.third));
    if (given > 1) {
      *why = std::string("give one of --") + a.first + ", --" + a.second +
             (a.third ? std::string(", --") + a.third : std::string()) + ", not more";
      return false;
    }
  }
  return true;
}

bool Positive(const std::optional<double>& value, const char* option, std::string* why) {
  if (!value || *value > 0) return true;
  *why = std::string(option) + " must be above 0";
  return false;
}

bool ReadQuantity(const Options& o, const char* name, Quantity quantity,
                  std::optional<double>* value, std::string* why) {
  if (!o.Has(name)) return true;
  double v = 0;
  if (!ParseQuantity(o.Text(name), quantity, std::string("--") + name, &v, why)) return false;
  *value = v;
  return true;
}

bool ReadPerChannel(const Options& o, const char* name, Quantity quantity, PerChannel* values,
                    std::string* why) {
  return !o.Has(name) || ParsePerChannel(o.Text(name), quantity, std::string("--") + name, values, why);
}

bool ReadSteps(const Options& o, const char* name, unsigned max, PerChannelSteps* values,
               std::string* why) {
  return !o.Has(name) || ParsePerChannelSteps(o.Text(name), 0, max, std::string("--") + name,
                                              values, why);
}

bool ReadWhole(const Options& o, const char* name, uint64_t min, uint64_t max,
               std::optional<unsigned>* value, std::string* why) {
  if (!o.Has(name)) return true;
  uint64_t v = 0;
  if (!o.Unsigned(name, min, max, &v, why)) return false;
  *value = static_cast<unsigned>(v);
  return true;
}

bool ReadVertical(const Options& o, SettingRequest* r, std::string* why) {
  if (!ReadPerChannel(o, "vdiv", Quantity::VOLTS_PER_DIV, &r->volts_per_div, why) ||
      !ReadSteps(o, "vdiv-step", MAX_VOLT_DIV_STEP, &r->volts_per_div_step, why) ||
      !ReadPerChannel(o, "offset", Quantity::VOLTS, &r->offset_v, why) ||
      !ReadSteps(o, "offset-code", MAX_CODE, &r->offset_code, why)) {
    return false;
  }
  for (const auto& v : r->volts_per_div) {
    if (!Positive(v, "--vdiv", why)) return false;
  }
  return true;
}

bool ReadHorizontal(const Options& o, SettingRequest* r, std::string* why) {
  uint64_t record = r->record_length;
  if (!ReadQuantity(o, "rate", Quantity::RATE, &r->sample_rate_hz, why) ||
      !ReadQuantity(o, "tdiv", Quantity::SECONDS_PER_DIV, &r->seconds_per_div, why) ||
      !ReadWhole(o, "timebase", 0, MAX_TIME_BASE_STEP, &r->time_base_step, why) ||
      !o.Unsigned("record", 1, MAX_RECORD, &record, why) ||
      !Positive(r->sample_rate_hz, "--rate", why) || !Positive(r->seconds_per_div, "--tdiv", why)) {
    return false;
  }
  r->record_length = static_cast<uint32_t>(record);
  return true;
}

bool ReadTrigger(const Options& o, SettingRequest* r, std::string* why) {
  uint64_t trigger = r->trigger_source + 1;
  if (!o.Unsigned("trigger", 1, CHANNELS, &trigger, why) ||
      !ReadQuantity(o, "level", Quantity::VOLTS, &r->level_v, why) ||
      !ReadWhole(o, "level-code", 0, MAX_CODE, &r->level_code, why) ||
      !o.Real("position", &r->position_percent, why) ||
      !o.Real("force-after", &r->force_after_s, why)) {
    return false;
  }
  if (r->position_percent < 0 || r->position_percent > 100) {
    *why = "--position must lie between 0 and 100 percent";
    return false;
  }
  if (r->force_after_s < 0 || r->force_after_s > MAX_FORCE_AFTER_S) {
    *why = "--force-after must lie between 0 and 3600 seconds";
    return false;
  }
  r->trigger_source = static_cast<int>(trigger - 1);
  r->falling = o.Has("falling");
  return true;
}

bool ReadAnalysis(const Options& o, SettingRequest* r, std::string* why) {
  uint64_t averages = r->averages;
  if (!ReadPerChannel(o, "probe", Quantity::FACTOR, &r->probe, why) ||
      !o.Unsigned("average", 1, MAX_AVERAGES, &averages, why)) {
    return false;
  }
  for (const auto& factor : r->probe) {
    if (factor && !(*factor >= 0.001 && *factor <= 10000)) {
      *why = "--probe wants factors from 0.001 to 10000";
      return false;
    }
  }
  r->averages = static_cast<unsigned>(averages);
  r->autoset = o.Has("autoset");
  return true;
}

}  // namespace

bool ParseSettings(const Options& o, SettingRequest* r, std::string* why) {
  uint64_t retries = r->retries;
  if (o.Has("channels") && !ParseChannelList(o.Text("channels"), &r->channel_mask)) {
    *why = "--channels wants a list of channel numbers 1-4 such as 1,3";
    return false;
  }
  if (!OneOfEach(o, why) || !ReadVertical(o, r, why) || !ReadHorizontal(o, r, why) ||
      !ReadTrigger(o, r, why) || !ReadAnalysis(o, r, why) || !o.Unsigned("retries", 0, MAX_RETRIES, &retries, why)) {
    return false;
  }
  r->retries = static_cast<unsigned>(retries);
  r->profile_path = o.Text("profile");
  return true;
}

bool ResolveSettings(const SettingRequest& r, const kv::InstrumentProfile& profile,
                     kv_settings* s, std::string* why) {
  *s = kv_settings{};
  s->size = sizeof *s;
  for (int c = 0; c < CHANNELS; ++c) {
    kv_channel_settings& ch = s->channel[c];
    const double probe = r.probe[c].value_or(1);
    s->probe[c] = probe;
    ch.enabled = (r.channel_mask >> c) & 1u;
    ch.volts_per_div = r.volts_per_div[c].value_or(DEFAULT_VOLTS_PER_DIV * probe);
    if (r.volts_per_div_step[c]) {
      ch.volts_per_div = kv::VoltsPerDivision(profile, static_cast<uint16_t>(*r.volts_per_div_step[c])) * probe;
    }
    ch.offset_v = r.offset_v[c].value_or(0);
    // The code of 0 V sits (code - midscale) codes above the centre line.
    if (r.offset_code[c]) {
      ch.offset_v = (*r.offset_code[c] - profile.midscale_code) / profile.codes_per_division *
                    ch.volts_per_div;
    }
  }
  s->sample_rate_hz = r.sample_rate_hz.value_or(r.seconds_per_div ? 0 : DEFAULT_SAMPLE_RATE);
  s->seconds_per_div = r.seconds_per_div.value_or(0);
  if (r.time_base_step) {
    s->sample_rate_hz = kv::SampleRateHz(profile, static_cast<uint16_t>(*r.time_base_step));
    if (!(s->sample_rate_hz > 0)) {
      *why = "--timebase " + std::to_string(*r.time_base_step) + ": the profile has no rate for it";
      return false;
    }
  }
  s->record_length = r.record_length;
  s->trigger_source = r.trigger_source;
  s->trigger_edge = r.falling ? KV_EDGE_FALLING : KV_EDGE_RISING;
  const kv_channel_settings& source = s->channel[r.trigger_source];
  s->trigger_level_v = r.level_v.value_or(0);
  if (r.level_code) {
    s->trigger_level_v = (*r.level_code - profile.midscale_code) / profile.codes_per_division *
                             source.volts_per_div -
                         source.offset_v;
  }
  s->trigger_position = r.position_percent;
  s->sweep = KV_SWEEP_AUTO;
  s->trigger_timeout_s = r.force_after_s;
  s->peak_detect = 0;
  s->averages = r.averages;
  return true;
}

bool LoadProfile(const std::string& path, kv::InstrumentProfile* profile, std::string* why) {
  std::string text;
  if (kvhost::ReadInputFile(path, kv::MAX_PROFILE_FILE, "a profile file", &text, why) !=
      kvhost::InputStatus::OPENED) {
    return false;
  }
  if (kv::ParseProfile(text, profile, why)) return true;
  *why = path + ": " + *why;
  return false;
}

std::vector<std::string> DescribeChosen(const kv_settings& s, uint16_t channel_mask, bool streamed) {
  std::vector<std::string> lines;
  for (int c = 0; c < CHANNELS; ++c) {
    if (((channel_mask >> c) & 1u) == 0) continue;
    const kv_channel_settings& ch = s.channel[c];
    char probe[32];
    std::snprintf(probe, sizeof probe, ", probe x%g", s.probe[c]);
    lines.push_back("CH" + std::to_string(c + 1) + " " + Engineering(ch.volts_per_div, "V") +
                    "/div, offset " + Engineering(ch.offset_v, "V") + (s.probe[c] != 1 && s.probe[c] > 0 ? probe : ""));
  }
  std::string time_base = "time base " + Engineering(s.sample_rate_hz, "Sa/s") + " (" +
                          Engineering(s.seconds_per_div, "s") + "/div)";
  if (streamed) {
    lines.push_back(time_base);
    return lines;
  }
  lines.push_back(time_base + ", " + std::to_string(s.record_length) + " samples per channel");
  char position[32];
  std::snprintf(position, sizeof position, "%g", s.trigger_position);
  lines.push_back("trigger CH" + std::to_string(s.trigger_source + 1) +
                  (s.trigger_edge == KV_EDGE_FALLING ? " falling" : " rising") + " at " +
                  Engineering(s.trigger_level_v, "V") + ", " + position +
                  "% of the record before it");
  if (s.averages > 1) lines.push_back("each record the mean of " + std::to_string(s.averages) + " records");
  return lines;
}

}  // namespace kvscope
