// The acquisition settings of capture and measure as a user gives them: in
// volts and seconds (--vdiv, --offset, --rate, --tdiv, --level), or as the
// instrument's steps and codes under explicit names (--vdiv-step,
// --offset-code, --timebase, --level-code). libkvscope picks the nearest step
// it has; kvscope says what it chose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/units.h"
#include "common/instrument_profile.h"
#include "kvscope.h"

namespace kvscope {

constexpr unsigned MAX_VOLT_DIV_STEP = 8;
constexpr unsigned MAX_TIME_BASE_STEP = 37;
constexpr uint32_t MAX_RECORD = 4u << 20;  // samples per channel
constexpr unsigned MAX_RETRIES = 100;
constexpr unsigned MAX_AVERAGES = 1024;

// kvscope's defaults where the command line is silent.
constexpr double DEFAULT_VOLTS_PER_DIV = 0.5;
constexpr double DEFAULT_SAMPLE_RATE = 2e6;
constexpr uint32_t DEFAULT_RECORD = 10240;

// The setting options, in the order --help lists them (an array, so that
// other tables can be built from it during static initialisation).
extern const OptionSpec SETTING_OPTIONS[];
extern const size_t SETTING_OPTION_COUNT;
// Options that no longer exist, each with what replaced it.
struct RetiredOption {
  const char* name;
  const char* instead;
};
extern const std::vector<RetiredOption> RETIRED_OPTIONS;

// The settings as given: physical values, or steps and codes to be turned
// into physical values once the instrument's steps are known.
struct SettingRequest {
  uint16_t channel_mask = 0xF;  // bit 0 = channel 1
  PerChannel volts_per_div;
  PerChannelSteps volts_per_div_step;
  PerChannel offset_v;
  PerChannelSteps offset_code;  // the code of 0 V, 128 the screen's centre
  std::optional<double> sample_rate_hz;
  std::optional<double> seconds_per_div;
  std::optional<unsigned> time_base_step;
  uint32_t record_length = DEFAULT_RECORD;
  int trigger_source = 0;       // channel 0..3
  bool falling = false;
  std::optional<double> level_v;
  std::optional<unsigned> level_code;
  double position_percent = 50;
  double force_after_s = 2;
  unsigned retries = 2;
  std::string profile_path;
  PerChannel probe;             // attenuation at each probe tip (default 1)
  unsigned averages = 1;        // records averaged per capture
  bool autoset = false;         // autoset after the settings are sent
};

// --probe 10 or --probe 1:10,2:1 on the default volts per division: the
// default scale is the instrument's at the probe tip, as a scope shows it.
// Reads the setting options. False with *why (a usage error) for a malformed
// value, a value out of range or two forms of one setting.
bool ParseSettings(const Options& options, SettingRequest* request, std::string* why);

// The kv_settings `request` stands for: steps become the profile's volts per
// division and sample rates (the tables `kvscope show` prints), codes become
// volts on its scale (codes_per_division a division, midscale_code the
// screen's centre). False with *why for a step the profile does not have.
bool ResolveSettings(const SettingRequest& request, const kv::InstrumentProfile& profile,
                     kv_settings* settings, std::string* why);

// The profile file at `path` read over *profile; false with *why naming the
// file (missing, not a regular file, too large, or a bad line).
bool LoadProfile(const std::string& path, kv::InstrumentProfile* profile, std::string* why);

// What the instrument was set to, on one line per topic, e.g.
// "CH1 500 mV/div offset 0 V", "time base 2 MSa/s (5.12 ms/div)". A roll or
// scan (`streamed`) has no trigger and no record length: those lines are left out.
std::vector<std::string> DescribeChosen(const kv_settings& chosen, uint16_t channel_mask, bool streamed);

}  // namespace kvscope
