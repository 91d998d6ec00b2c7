// Quantities as users type them on kvscope's command line: a number, an
// optional SI prefix and an optional unit ("500us", "0.2V", "2MSa/s",
// "2.5k"), and per-channel lists of them ("1:0.5,2:2").
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kvscope {

constexpr int UNIT_CHANNELS = 4;

// What a quantity measures: the units its text may end with.
enum class Quantity {
  VOLTS,           // "V"
  VOLTS_PER_DIV,   // "V" or "V/div"
  SECONDS,         // "s"
  SECONDS_PER_DIV, // "s" or "s/div"
  RATE,            // "Sa/s", "S/s" or "Hz": samples per second
  HERTZ,           // "Hz"
  FACTOR,          // no unit: a probe's attenuation
};

// The number `text` stands for in base units: "500us" as seconds is 5e-4.
// Prefixes p n u µ m k (or K) M G; the unit is optional. False with *why
// (naming `option`, e.g. "--tdiv") for anything else, for a value that is not
// finite, and for a unit of another quantity ("--tdiv 2V").
bool ParseQuantity(const std::string& text, Quantity quantity, const std::string& option,
                   double* value, std::string* why);

// A value for every channel ("0.5") or for some channels by number 1-4
// ("1:0.5,3:2"); channels not named stay empty. False with *why on a bad
// channel number, a channel named twice, an empty item or a bad quantity.
using PerChannel = std::array<std::optional<double>, UNIT_CHANNELS>;
bool ParsePerChannel(const std::string& text, Quantity quantity, const std::string& option,
                     PerChannel* values, std::string* why);

// The same for whole numbers (steps and codes) from `min` to `max`.
using PerChannelSteps = std::array<std::optional<unsigned>, UNIT_CHANNELS>;
bool ParsePerChannelSteps(const std::string& text, unsigned min, unsigned max,
                          const std::string& option, PerChannelSteps* values, std::string* why);

// 0.0025 with "s" as "2.5 ms": `digits` significant digits; with `keep_zeros`
// trailing zeros stay ("2.500 ms"), as a measured value shows its precision.
std::string Engineering(double value, const char* unit, int digits = 3, bool keep_zeros = false);

}  // namespace kvscope
