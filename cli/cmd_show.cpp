// kvscope show: the volts-per-division and time-base steps the instrument
// profile gives: what --vdiv and --rate are rounded to, and what the step
// forms --vdiv-step and --timebase mean.
#include <cstdio>

#include "cli/commands.h"
#include "cli/settings.h"
#include "cli/units.h"

namespace kvscope {

const std::vector<OptionSpec> SHOW_OPTIONS = {
    {"profile", "FILE", "instrument profile to show (default: the built-in one)"},
    {"record", "N", "samples per channel the time per division is given for (default 10240)"},
};

std::string StepTables(const kv::InstrumentProfile& profile, uint32_t record) {
  std::string text = "volts-per-division steps (--vdiv takes the nearest; --vdiv-step STEP):\n";
  char line[160];
  for (uint16_t step = 0; step <= MAX_VOLT_DIV_STEP; ++step) {
    double per_division = kv::VoltsPerDivision(profile, step);
    std::snprintf(line, sizeof line, "  %2u  %10s/div  %10s per code\n", step,
                  Engineering(per_division, "V").c_str(),
                  Engineering(per_division / profile.codes_per_division, "V").c_str());
    text += line;
  }
  text += "time-base steps (--rate and --tdiv take the nearest; --timebase STEP), time per "
          "division for " + std::to_string(record) + " samples:\n";
  for (uint16_t step = 0; step <= MAX_TIME_BASE_STEP; ++step) {
    double rate = kv::SampleRateHz(profile, step);
    std::snprintf(line, sizeof line, "  %2u  %12s  %10s/div\n", step,
                  Engineering(rate, "Sa/s").c_str(),
                  Engineering(record / rate / profile.divisions, "s").c_str());
    text += line;
  }
  return text;
}

int RunShow(const Args& args, const Command& self) {
  Options options;
  std::string why;
  kv::InstrumentProfile profile = kv::DefaultProfile();
  uint64_t record = 10240;
  if (!options.Parse(args, self.options, &why) || !options.AtMostWords(0, "show", &why) ||
      !options.Unsigned("record", 1, MAX_RECORD, &record, &why) ||
      (options.Has("profile") && !LoadProfile(options.Text("profile"), &profile, &why))) {
    return Fail(EXIT_USAGE, why);
  }
  std::printf("instrument profile: %s\n%s",
              options.Has("profile") ? options.Text("profile").c_str() : "built-in",
              StepTables(profile, static_cast<uint32_t>(record)).c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
