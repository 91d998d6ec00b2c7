// The built-in instrument profile, its text form and the unit conversions.
#include "common/instrument_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/sample_rate_table.h"

namespace kv {
namespace {

// One row ties a key's text to the profile member it sets and the inclusive range accepted for it.
// ParseLine and FormatProfile both walk these rows, so a scalar key added here is read and written
// alike.
struct ScalarKey {
  const char* name;
  double InstrumentProfile::*field;
  double min;
  double max;
};

// Row order is also the order FormatProfile writes. The minimum of 1 for codes_per_division keeps
// a parsed profile from making CodeToVolts divide by zero.
constexpr ScalarKey SCALAR_KEYS[] = {
    {"converter_clock_hz", &InstrumentProfile::converter_clock_hz, 1.0, 1e12},
    {"codes_per_division", &InstrumentProfile::codes_per_division, 1.0, 255.0},
    {"midscale_code", &InstrumentProfile::midscale_code, 0.0, 255.0},
    {"divisions", &InstrumentProfile::divisions, 1.0, 100.0},
};
constexpr const char* VOLTS_KEY = "volts_per_division";

// Stripping '\r' lets files with CRLF line ends parse. The result is a view into the caller's
// text, not a copy.
std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The whole of `text` as one finite number.
bool ParseNumber(std::string_view text, double* value) {
  // strtod needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  double parsed = std::strtod(copy.c_str(), &end);
  // The end check refuses trailing text such as "25x". Empty text would pass that check, so it is
  // tested separately; isfinite refuses "inf", "nan" and overflow such as "1e999".
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// Returns false in every case so that callers can report and leave in one statement; `why` may be
// null.
bool Fail(std::string* why, size_t line, const std::string& what) {
  if (why) *why = "profile line " + std::to_string(line) + ": " + what;
  return false;
}

bool ParseVolts(std::string_view value, InstrumentProfile* profile, size_t line, std::string* why) {
  std::istringstream words{std::string(value)};
  std::vector<double> steps;
  for (std::string word; words >> word;) {
    double v = 0;
    if (!ParseNumber(word, &v) || v <= 0) return Fail(why, line, "bad volts per division '" + word + "'");
    steps.push_back(v);
  }
  // Must come before the copy: the target array has a fixed size, and a longer list would write
  // past its end.
  if (steps.size() != VOLT_DIV_STEP_COUNT) {
    return Fail(why, line, std::string(VOLTS_KEY) + " needs " + std::to_string(VOLT_DIV_STEP_COUNT) +
                               " values, got " + std::to_string(steps.size()));
  }
  std::copy(steps.begin(), steps.end(), profile->volts_per_division.begin());
  return true;
}

bool ParseLine(std::string_view key, std::string_view value, InstrumentProfile* profile, size_t line,
               std::string* why) {
  if (key == VOLTS_KEY) return ParseVolts(value, profile, line, why);
  for (const ScalarKey& k : SCALAR_KEYS) {
    if (key != k.name) continue;
    double v = 0;
    if (!ParseNumber(value, &v)) return Fail(why, line, "bad number '" + std::string(value) + "'");
    if (v < k.min || v > k.max) return Fail(why, line, std::string(k.name) + " out of range");
    // A key given twice is no error; the later line wins.
    profile->*k.field = v;
    return true;
  }
  return Fail(why, line, "unknown key '" + std::string(key) + "'");
}

// Ten significant digits: 1e9 gives "1000000000", 1e12 gives "1e+12". Longer values are rounded,
// so they do not read back exactly.
std::string FormatNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

const InstrumentProfile& DefaultProfile() {
  static const InstrumentProfile profile;
  return profile;
}

double SampleRateHz(const InstrumentProfile& profile, uint16_t time_base, uint32_t high_rate) {
  // A counter of -k divides the converter clock by k + 1.
  double divisor = 1.0 - static_cast<double>(LookupSampleRate(time_base, high_rate).counter);
  // A counter of -4 gives divisor 5, so 1e9 becomes 2e8 samples per second. The floor of 1 keeps a
  // positive counter from producing a zero or negative divisor.
  return profile.converter_clock_hz / std::max(1.0, divisor);
}

double VoltsPerDivision(const InstrumentProfile& profile, uint16_t volt_div_step) {
  return profile.volts_per_division[std::min<size_t>(volt_div_step, VOLT_DIV_STEP_COUNT - 1)];
}

double CodeToVolts(const InstrumentProfile& profile, double code, uint16_t volt_div_step,
                   double position_code) {
  // With the default profile, code 178 at position 128 and step 3 is 50 / 25 * 0.1 = 0.2 V.
  return (code - position_code) / profile.codes_per_division *
         VoltsPerDivision(profile, volt_div_step);
}

std::string FormatProfile(const InstrumentProfile& profile) {
  std::string text = "# KV oscilloscope instrument profile\n";
  // Appended piece by piece: GCC 12 at -O3 takes `"literal" + std::string`
  // for an overlapping copy (-Wrestrict) inside the standard library.
  for (const ScalarKey& k : SCALAR_KEYS) {
    text.append(k.name).append(" = ").append(FormatNumber(profile.*k.field)).append("\n");
  }
  text.append(VOLTS_KEY).append(" =");
  for (double v : profile.volts_per_division) text.append(" ").append(FormatNumber(v));
  return text.append("\n");
}

bool ParseProfile(std::string_view text, InstrumentProfile* profile, std::string* why) {
  // Lines are applied to a copy, so a failure on a late line leaves the caller's profile as it
  // was.
  InstrumentProfile parsed = *profile;
  size_t line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack '\n'. Without the npos case, end + 1 would wrap to 0 and the loop
    // would never finish.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    // The comment is cut before trimming, so a line holding only a comment becomes empty and is
    // skipped, though already counted for error messages.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return Fail(why, line_number, "expected key = value");
    if (!ParseLine(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), &parsed, line_number, why)) {
      return false;
    }
  }
  *profile = parsed;
  return true;
}

}  // namespace kv
