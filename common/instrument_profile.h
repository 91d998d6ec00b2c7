// The instrument profile: the physical scale behind the protocol's steps.
// The wire protocol fixes bytes, not physics, so sample rates per time-base
// step, volts per division and codes per division are written down here once
// and shared by kvsim, kvscope, the examples and the Python package. A
// profile file in the text form below overrides them for an instrument that
// differs.
//
// Text form, one "key = value" per line, '#' starts a comment:
//   converter_clock_hz = 1e9                    sample rate = clock / (1 - counter)
//   codes_per_division = 25                     sample codes per vertical division
//   midscale_code = 128                         screen centre, the default channel position
//   divisions = 10                              horizontal divisions on screen
//   volts_per_division = 0.01 0.02 ... 5        one value per volts-per-division step
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

constexpr uint16_t VOLT_DIV_STEP_COUNT = 9;

struct InstrumentProfile {
  double converter_clock_hz = 1e9;
  double codes_per_division = 25.0;
  double midscale_code = 128.0;
  double divisions = 10.0;
  std::array<double, VOLT_DIV_STEP_COUNT> volts_per_division = {0.01, 0.02, 0.05, 0.1, 0.2,
                                                                0.5,  1.0,  2.0,  5.0};
};

// The profile kvsim models: the built-in table above.
const InstrumentProfile& DefaultProfile();

// Samples per second at a time-base step: clock / (1 - counter) of the
// sample-rate table's row (the high-rate column when `high_rate` is nonzero
// in its low 16 bits). Steps past the table use `high_rate` as the counter.
double SampleRateHz(const InstrumentProfile& profile, uint16_t time_base, uint32_t high_rate = 0);

// Volts per division of a step; steps past the table take the largest.
double VoltsPerDivision(const InstrumentProfile& profile, uint16_t volt_div_step);

// A sample code as volts: (code - position) / codes_per_division * V/div.
double CodeToVolts(const InstrumentProfile& profile, double code, uint16_t volt_div_step,
                   double position_code);

// The text form of a profile, parseable by ParseProfile.
std::string FormatProfile(const InstrumentProfile& profile);

// Reads the text form over `profile`: keys not given keep their value. False
// with *why (naming the line) on an unknown key, a bad number, a value out of
// range or a volts_per_division list of the wrong length.
bool ParseProfile(std::string_view text, InstrumentProfile* profile, std::string* why);

// The most a profile file may hold: larger files are refused unread.
constexpr uint64_t MAX_PROFILE_FILE = 64 * 1024;

}  // namespace kv
