#include "serve/scpi_number.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "serve/scpi_header.h"
#include "serve/scpi_status.h"

namespace kvserve {

namespace {

constexpr size_t DIGITS_MAX = 255;
constexpr long EXPONENT_MAX = 1000;
constexpr double SCPI_NAN = 9.91e37;
constexpr double SCPI_INFINITY = 9.9e37;

struct Multiplier {
  const char* name;
  double factor;
};

constexpr Multiplier MULTIPLIERS[] = {
    {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12},  {"G", 1e9},   {"MA", 1e6},  {"K", 1e3},
    {"M", 1e-3},  {"U", 1e-6},  {"N", 1e-9},  {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18},
};

struct UnitName {
  Unit unit;
  const char* name;
};

constexpr UnitName UNIT_NAMES[] = {
    {Unit::VOLT, "V"}, {Unit::SECOND, "S"}, {Unit::HERTZ, "HZ"}, {Unit::PERCENT, "PCT"}};

const char* NameOf(Unit unit) {
  for (const UnitName& u : UNIT_NAMES)
    if (u.unit == unit) return u.name;
  return "";
}

bool LookUpMultiplier(const std::string& prefix, double* factor) {
  auto found = std::find_if(std::begin(MULTIPLIERS), std::end(MULTIPLIERS),
                            [&](const Multiplier& m) { return prefix == m.name; });
  if (found == std::end(MULTIPLIERS)) return false;
  *factor = found->factor;
  return true;
}

// The factor a suffix ("MV", "MHZ", "K", "PCT") stands for in `unit`.
int SuffixFactor(const std::string& suffix, Unit unit, double* factor) {
  *factor = 1;
  if (suffix.empty()) return 0;
  if (unit == Unit::NONE) return ERR_SUFFIX_NOT_ALLOWED;
  std::string name = NameOf(unit);
  if (suffix == name) return 0;
  if (unit == Unit::PERCENT) return ERR_INVALID_SUFFIX;
  std::string prefix = suffix;
  if (suffix.size() > name.size() && suffix.compare(suffix.size() - name.size(), name.size(), name) == 0)
    prefix = suffix.substr(0, suffix.size() - name.size());
  // Mega before hertz (and ohm) is written M: MHZ is megahertz.
  if (prefix == "M" && prefix != suffix && unit == Unit::HERTZ) {
    *factor = 1e6;
    return 0;
  }
  return LookUpMultiplier(prefix, factor) ? 0 : ERR_INVALID_SUFFIX;
}

int ParseNonDecimal(std::string_view param, double* out) {
  if (param.size() < 3) return ERR_INVALID_CHARACTER_IN_NUMBER;
  int base = 0;
  switch (std::toupper(static_cast<unsigned char>(param[1]))) {
    case 'H': base = 16; break;
    case 'Q': base = 8; break;
    case 'B': base = 2; break;
    default: return ERR_INVALID_CHARACTER_IN_NUMBER;
  }
  uint64_t value = 0;
  for (char c : param.substr(2)) {
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c))
                    ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                    : 99;
    if (digit >= base) return ERR_INVALID_CHARACTER_IN_NUMBER;
    if (value > (UINT64_MAX >> 4)) return ERR_DATA_OUT_OF_RANGE;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  *out = static_cast<double>(value);
  return 0;
}

// The decimal mantissa and exponent at the start of `param`; *end receives
// where they stop. 0 or the error.
int ScanDecimal(std::string_view param, size_t* end) {
  size_t i = 0, digits = 0;
  if (i < param.size() && (param[i] == '+' || param[i] == '-')) ++i;
  auto take_digits = [&] {
    while (i < param.size() && std::isdigit(static_cast<unsigned char>(param[i]))) {
      ++i;
      ++digits;
    }
  };
  take_digits();
  if (i < param.size() && param[i] == '.') {
    ++i;
    take_digits();
  }
  if (digits == 0)
    return !param.empty() && std::isalpha(static_cast<unsigned char>(param.front()))
               ? ERR_DATA_TYPE
               : ERR_INVALID_CHARACTER_IN_NUMBER;
  if (digits > DIGITS_MAX) return ERR_TOO_MANY_DIGITS;
  size_t mantissa_end = i;
  while (i < param.size() && (param[i] == ' ' || param[i] == '\t')) ++i;
  if (i < param.size() && (param[i] == 'E' || param[i] == 'e')) {
    size_t j = i + 1;
    while (j < param.size() && (param[j] == ' ' || param[j] == '\t')) ++j;
    if (j < param.size() && (param[j] == '+' || param[j] == '-')) ++j;
    size_t first = j;
    long exponent = 0;
    while (j < param.size() && std::isdigit(static_cast<unsigned char>(param[j]))) {
      if (exponent <= EXPONENT_MAX) exponent = exponent * 10 + (param[j] - '0');
      ++j;
    }
    // An E with no digits after it is the start of a suffix (1E is "1 exa").
    if (j > first) {
      if (exponent > EXPONENT_MAX) return ERR_EXPONENT_TOO_LARGE;
      *end = j;
      return 0;
    }
    if (first > i + 1 && (param[first - 1] == '+' || param[first - 1] == '-'))
      return ERR_INVALID_CHARACTER_IN_NUMBER;
  }
  *end = mantissa_end;
  return 0;
}

}  // namespace

int ParseReal(std::string_view param, Unit unit, double* out) {
  if (!param.empty() && param.front() == '#') {
    if (unit != Unit::NONE) return ERR_DATA_TYPE;
    return ParseNonDecimal(param, out);
  }
  size_t end = 0;
  int error = ScanDecimal(param, &end);
  if (error) return error;
  std::string number(param.substr(0, end));
  number.erase(std::remove_if(number.begin(), number.end(),
                              [](char c) { return c == ' ' || c == '\t'; }),
               number.end());
  double value = std::strtod(number.c_str(), nullptr);
  std::string_view rest = param.substr(end);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::string suffix;
  for (char c : rest) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return ERR_INVALID_CHARACTER_IN_NUMBER;
    suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  double factor = 1;
  error = SuffixFactor(suffix, unit, &factor);
  if (error) return error;
  value *= factor;
  if (!std::isfinite(value)) return ERR_DATA_OUT_OF_RANGE;
  *out = value;
  return 0;
}

int ParseInteger(std::string_view param, int64_t min, int64_t max, int64_t* out) {
  double value = 0;
  int error = ParseReal(param, Unit::NONE, &value);
  if (error) return error;
  value = std::nearbyint(value);
  if (value < static_cast<double>(min) || value > static_cast<double>(max))
    return ERR_DATA_OUT_OF_RANGE;
  *out = static_cast<int64_t>(value);
  return 0;
}

int ParseBool(std::string_view param, bool* out) {
  int keyword = MatchKeyword(param, {"OFF", "ON"});
  if (keyword >= 0) {
    *out = keyword == 1;
    return 0;
  }
  double value = 0;
  int error = ParseReal(param, Unit::NONE, &value);
  if (error) return error;
  *out = std::nearbyint(value) != 0;
  return 0;
}

bool ParseSuffixedKeyword(std::string_view param, std::string_view form, int* suffix) {
  size_t letters = 0;
  while (letters < param.size() && std::isalpha(static_cast<unsigned char>(param[letters])))
    ++letters;
  if (!MatchesForm(param.substr(0, letters), form)) return false;
  std::string_view digits = param.substr(letters);
  if (digits.empty()) {
    *suffix = 1;
    return true;
  }
  if (digits.size() > 6) return false;
  int value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  *suffix = value;
  return true;
}

std::string FormatReal(double value) {
  if (std::isnan(value)) value = SCPI_NAN;
  if (std::isinf(value)) value = value > 0 ? SCPI_INFINITY : -SCPI_INFINITY;
  char text[40];
  // Whole numbers of up to 15 digits as integers (NR1): a count stays a count.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  for (int precision = 1; precision <= 10; ++precision) {
    std::snprintf(text, sizeof text, "%.*G", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace kvserve
