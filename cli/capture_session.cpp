#include "cli/capture_session.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/units.h"
#include "common/instrument_profile.h"

namespace kvscope {

namespace {

// The options that set what a refusal of the layer names, by its words
// ("CH2 volts per division: ..."); the first is named when none was given.
struct SettingOptions {
  const char* words;
  std::vector<const char*> options;
};
const SettingOptions OPTIONS_OF_SETTINGS[] = {
    {"volts per division", {"vdiv", "vdiv-step"}}, {"offset", {"offset", "offset-code"}},
    {"time per division", {"tdiv"}},               {"sample rate", {"rate", "timebase"}},
    {"record length", {"record"}},                 {"trigger level", {"level", "level-code"}},
    {"trigger position", {"position"}},            {"trigger time-out", {"force-after"}},
    {"trigger source", {"trigger"}},
};

// "--vdiv 2:20: CH2 volts per division: 20 V/div is outside ..." for a
// refusal of a setting the options gave; the layer's text alone otherwise.
std::string RefusedSetting(const Options& options, std::string detail) {
  detail = WithoutAddress(detail);  // the command line named the instrument already
  for (const SettingOptions& s : OPTIONS_OF_SETTINGS) {
    if (detail.find(s.words) == std::string::npos) continue;
    for (const char* name : s.options) {
      if (options.Has(name)) return std::string("--") + name + " " + options.Text(name) + ": " + detail;
    }
    return std::string("--") + s.options.front() + " (default): " + detail;
  }
  return detail;
}

}  // namespace

std::vector<OptionSpec> WithSettings(const std::vector<OptionSpec>& own) {
  std::vector<OptionSpec> all = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION};
  all.insert(all.end(), SETTING_OPTIONS, SETTING_OPTIONS + SETTING_OPTION_COUNT);
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

int ParseSession(const Args& args, const Command& self, Session* s, size_t words) {
  std::string why;
  for (const std::string& arg : args) {
    for (const RetiredOption& r : RETIRED_OPTIONS) {
      std::string name = std::string("--") + r.name;
      if (arg == name || arg.rfind(name + "=", 0) == 0) return Fail(EXIT_USAGE, r.instead);
    }
  }
  if (!ParseCommandLine(args, self.options, &s->options, &s->target, &why) ||
      !ParseSettings(s->options, &s->request, &why) ||
      !s->options.AtMostWords(words, self.name, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  return EXIT_DONE;
}

int OpenSession(Session* s) {
  std::string why;
  kv::InstrumentProfile profile = kv::DefaultProfile();
  if (!s->request.profile_path.empty() &&
      !LoadProfile(s->request.profile_path, &profile, &why)) {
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
  if (status == KV_ERR_RANGE) {
    return Fail(EXIT_USAGE, RefusedSetting(s->options, kv_last_error(s->instrument->handle())));
  }
  if (status != KV_OK) {
    return Fail(ExitStatusOf(status), s->instrument->Failure(status, "setting up the instrument"));
  }
  uint16_t shown = s->request.channel_mask;
  if (s->request.autoset) {
    if (int autoset = Autoset(s); autoset != EXIT_DONE) return autoset;
    shown = 0;
    for (int c = 0; c < KV_CHANNELS; ++c) shown |= (s->chosen.channel[c].enabled ? 1u : 0u) << c;
  }
  for (const std::string& line : DescribeChosen(s->chosen, shown, s->streamed)) {
    std::fprintf(stderr, "settings: %s\n", line.c_str());
  }
  return EXIT_DONE;
}

int Autoset(Session* s) {
  kv_autoset_result found{};
  found.size = sizeof found;
  s->chosen.size = sizeof s->chosen;
  int status = kv_autoset(s->instrument->handle(), &s->chosen, &found);
  if (status != KV_OK) return Fail(ExitStatusOf(status), s->instrument->Failure(status, "autoset"));
  std::string channels;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((found.channel_mask >> c) & 1u) channels += (channels.empty() ? "CH" : ", CH") + std::to_string(c + 1);
  }
  std::fprintf(stderr, "autoset: signals on %s; trigger CH%d at %s (%u captures)\n", channels.c_str(),
               found.trigger_source + 1,
               std::isnan(found.frequency_hz) ? "no period" : Engineering(found.frequency_hz, "Hz").c_str(),
               found.captures);
  return EXIT_DONE;
}

std::string DataPath(const std::string& prefix, int format) {
  return prefix + "." + EXTENSIONS[format];
}

}  // namespace kvscope
