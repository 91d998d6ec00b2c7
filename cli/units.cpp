#include "cli/units.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kvscope {
namespace {

struct Prefix {
  const char* text;
  double scale;
};
// "µ" is the micro sign in UTF-8; "u" is its ASCII stand-in.
constexpr Prefix INPUT_PREFIXES[] = {{"", 1},       {"p", 1e-12}, {"n", 1e-9},
                                     {"u", 1e-6},   {"\xC2\xB5", 1e-6}, {"m", 1e-3},
                                     {"k", 1e3},    {"K", 1e3},   {"M", 1e6},
                                     {"G", 1e9}};

struct UnitRule {
  Quantity quantity;
  std::vector<const char*> units;  // matched without regard to case
  const char* wants;               // for messages: "volts such as 0.5 or 200mV"
};
const UnitRule UNIT_RULES[] = {
    {Quantity::VOLTS, {"V"}, "volts such as 0.2, -1.5 or 200mV"},
    {Quantity::VOLTS_PER_DIV, {"V", "V/div"}, "volts per division such as 0.5 or 200mV"},
    {Quantity::SECONDS, {"s"}, "seconds such as 2, 0.5 or 500ms"},
    {Quantity::SECONDS_PER_DIV, {"s", "s/div"}, "seconds per division such as 500us or 1ms"},
    {Quantity::RATE, {"Sa/s", "S/s", "Hz"}, "samples per second such as 2M, 2MSa/s or 100k"},
    {Quantity::HERTZ, {"Hz"}, "hertz such as 1000, 2.5k or 1MHz"},
    {Quantity::FACTOR, {}, "a factor such as 10 or 100"},
};

const UnitRule& RuleOf(Quantity quantity) {
  for (const UnitRule& rule : UNIT_RULES) {
    if (rule.quantity == quantity) return rule;
  }
  return UNIT_RULES[0];
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Length of the decimal number at the start of `text` ([+-]digits[.digits][e[+-]digits]);
// 0 when there is none. Hexadecimal, "inf" and "nan" are not numbers here.
size_t NumberLength(const std::string& text) {
  size_t i = 0, digits = 0;
  auto run = [&] {
    size_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++n;
    return n;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  digits += run();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += run();
  }
  if (digits == 0) return 0;
  // An exponent only when digits follow it: "2e" is not one.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t mark = i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (run() == 0) i = mark;
  }
  return i;
}

// The scale of a prefix and unit ending a quantity ("mV", "k", ""); false when it fits none.
bool ScaleOf(const std::string& rest, const UnitRule& rule, double* scale) {
  for (const Prefix& p : INPUT_PREFIXES) {
    std::string prefix = p.text;
    if (rest.compare(0, prefix.size(), prefix) != 0) continue;
    std::string unit = rest.substr(prefix.size());
    bool fits = unit.empty() || std::any_of(rule.units.begin(), rule.units.end(),
                                            [&](const char* u) { return SameIgnoringCase(unit, u); });
    if (fits) {
      *scale = p.scale;
      return true;
    }
  }
  return false;
}

template <typename T, typename ParseOne>
bool ParseList(const std::string& text, const std::string& option,
               std::array<std::optional<T>, UNIT_CHANNELS>* values, std::string* why,
               ParseOne parse_one) {
  std::array<std::optional<T>, UNIT_CHANNELS> parsed{};
  if (text.find(':') == std::string::npos) {
    T value{};
    if (!parse_one(text, &value)) return false;
    parsed.fill(value);
    *values = parsed;
    return true;
  }
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                      : comma - start);
    size_t colon = item.find(':');
    if (colon != 1 || item[0] < '1' || item[0] > '0' + UNIT_CHANNELS) {
      *why = option + " wants CHANNEL:VALUE items with channels 1-4, e.g. 1:0.5,2:2, not '" +
             item + "'";
      return false;
    }
    int channel = item[0] - '1';
    if (parsed[channel]) {
      *why = option + " names channel " + std::to_string(channel + 1) + " twice";
      return false;
    }
    T value{};
    if (!parse_one(item.substr(colon + 1), &value)) return false;
    parsed[channel] = value;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *values = parsed;
  return true;
}

struct OutputPrefix {
  double scale;
  const char* name;
};
constexpr OutputPrefix OUTPUT_PREFIXES[] = {{1e12, "T"}, {1e9, "G"},  {1e6, "M"},
                                            {1e3, "k"},  {1, ""},     {1e-3, "m"},
                                            {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}};

}  // namespace

bool ParseQuantity(const std::string& text, Quantity quantity, const std::string& option,
                   double* value, std::string* why) {
  const UnitRule& rule = RuleOf(quantity);
  size_t length = NumberLength(text);
  double scale = 1;
  if (length == 0 || !ScaleOf(text.substr(length), rule, &scale)) {
    *why = option + " wants " + rule.wants + ", not '" + text + "'";
    return false;
  }
  double v = std::strtod(text.substr(0, length).c_str(), nullptr) * scale;
  if (!std::isfinite(v)) {
    *why = option + " is out of range: '" + text + "'";
    return false;
  }
  *value = v;
  return true;
}

bool ParsePerChannel(const std::string& text, Quantity quantity, const std::string& option,
                     PerChannel* values, std::string* why) {
  return ParseList<double>(text, option, values, why, [&](const std::string& item, double* v) {
    return ParseQuantity(item, quantity, option, v, why);
  });
}

bool ParsePerChannelSteps(const std::string& text, unsigned min, unsigned max,
                          const std::string& option, PerChannelSteps* values, std::string* why) {
  return ParseList<unsigned>(text, option, values, why, [&](const std::string& item, unsigned* v) {
    bool digits = !item.empty() && item.size() <= 9 &&
                  std::all_of(item.begin(), item.end(),
                              [](unsigned char c) { return std::isdigit(c) != 0; });
    unsigned long n = digits ? std::strtoul(item.c_str(), nullptr, 10) : 0;
    if (!digits || n < min || n > max) {
      *why = option + " must be a whole number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", not '" + item + "'";
      return false;
    }
    *v = static_cast<unsigned>(n);
    return true;
  });
}

std::string Engineering(double value, const char* unit, int digits, bool keep_zeros) {
  char text[48];
  if (value == 0 || !std::isfinite(value)) {
    std::snprintf(text, sizeof text, "%g %s", value, unit);
    return text;
  }
  for (const OutputPrefix& p : OUTPUT_PREFIXES) {
    if (std::fabs(value) >= p.scale * 0.9995 || &p == &OUTPUT_PREFIXES[std::size(OUTPUT_PREFIXES) - 1]) {
      double scaled = value / p.scale;
      // Beyond the largest prefix every integer digit is shown, never an exponent.
      int whole_digits = static_cast<int>(std::floor(std::log10(std::fabs(scaled) * 1.0005))) + 1;
      std::snprintf(text, sizeof text, keep_zeros ? "%#.*g %s%s" : "%.*g %s%s",
                    std::max(digits, whole_digits), scaled, p.name, unit);
      return text;
    }
  }
  return text;
}

}  // namespace kvscope
