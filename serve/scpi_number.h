// SCPI parameters: decimal numbers with suffix multipliers and units
// ("2MHZ" is 2e6 Hz, "200 mV" 0.2 V, "5 ms" 0.005 s: M is milli except
// before HZ and OHM, MA is mega), non-decimal integers (#H1F, #Q17, #B101),
// booleans, keywords with a numeric suffix (CHANnel2), and the response
// forms of numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvserve {

// The unit a numeric parameter is in. A unit may be sent with a multiplier
// in front; PERCENT takes none. NONE accepts a bare multiplier only.
enum class Unit { NONE, VOLT, SECOND, HERTZ, PERCENT };

// Parses `param` into *out (in the unit's base: volts, seconds, hertz,
// percent). Returns 0 or the SCPI error: -121 a malformed number, -123 an
// exponent out of range, -124 more than 255 digits, -131 an unknown
// suffix or one of another unit, -138 a suffix where none is allowed,
// -104 not a number at all (a keyword), -222 a value beyond a double.
int ParseReal(std::string_view param, Unit unit, double* out);

// An integer from min to max: a decimal number (rounded) or #H/#Q/#B form.
// 0, the ParseReal errors, or -222 outside [min, max].
int ParseInteger(std::string_view param, int64_t min, int64_t max, int64_t* out);

// ON / OFF / a number (nonzero is on). 0 or -104 / ParseReal's errors.
int ParseBool(std::string_view param, bool* out);

// A keyword with a numeric suffix such as CHANnel2 or CHAN2 for `form`
// "CHANnel": *suffix receives the number (1 when left out). False when the
// word is not that keyword.
bool ParseSuffixedKeyword(std::string_view param, std::string_view form, int* suffix);

// A number as a response: a whole number below 1e15 as an integer
// ("10240"), others in the shortest form that reads back the same, up to 10
// significant digits, exponent with a capital E ("0.5", "1.25E-05"); NaN as
// SCPI's 9.91E+37, infinities as +-9.9E+37.
std::string FormatReal(double value);

}  // namespace kvserve
