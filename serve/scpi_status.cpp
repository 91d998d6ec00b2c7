#include "serve/scpi_status.h"

#include <algorithm>
#include <iterator>

namespace kvserve {

namespace {

struct ErrorName {
  int code;
  const char* text;
};

constexpr ErrorName ERROR_TEXTS[] = {
    {ERR_NONE, "No error"},
    {ERR_COMMAND, "Command error"},
    {ERR_INVALID_CHARACTER, "Invalid character"},
    {ERR_SYNTAX, "Syntax error"},
    {ERR_INVALID_SEPARATOR, "Invalid separator"},
    {ERR_DATA_TYPE, "Data type error"},
    {ERR_PARAMETER_NOT_ALLOWED, "Parameter not allowed"},
    {ERR_MISSING_PARAMETER, "Missing parameter"},
    {ERR_MNEMONIC_TOO_LONG, "Program mnemonic too long"},
    {ERR_UNDEFINED_HEADER, "Undefined header"},
    {ERR_HEADER_SUFFIX, "Header suffix out of range"},
    {ERR_NUMERIC_DATA, "Numeric data error"},
    {ERR_INVALID_CHARACTER_IN_NUMBER, "Invalid character in number"},
    {ERR_EXPONENT_TOO_LARGE, "Exponent too large"},
    {ERR_TOO_MANY_DIGITS, "Too many digits"},
    {ERR_INVALID_SUFFIX, "Invalid suffix"},
    {ERR_SUFFIX_NOT_ALLOWED, "Suffix not allowed"},
    {ERR_INVALID_CHARACTER_DATA, "Invalid character data"},
    {ERR_CHARACTER_DATA_TOO_LONG, "Character data too long"},
    {ERR_STRING_DATA, "String data error"},
    {ERR_EXECUTION, "Execution error"},
    {ERR_SETTINGS_CONFLICT, "Settings conflict"},
    {ERR_DATA_OUT_OF_RANGE, "Data out of range"},
    {ERR_TOO_MUCH_DATA, "Too much data"},
    {ERR_ILLEGAL_PARAMETER, "Illegal parameter value"},
    {ERR_DATA_STALE, "Data corrupt or stale"},
    {ERR_HARDWARE, "Hardware error"},
    {ERR_HARDWARE_MISSING, "Hardware missing"},
    {ERR_QUEUE_OVERFLOW, "Queue overflow"},
    {ERR_INPUT_OVERRUN, "Input buffer overrun"},
};

// The ESR bit an error sets, by the hundreds of its code.
uint8_t EventBitOf(int code) {
  if (code <= -100 && code > -200) return ESR_CME;
  if (code <= -200 && code > -300) return ESR_EXE;
  if (code <= -300 && code > -400) return ESR_DDE;
  if (code <= -400 && code > -500) return ESR_QYE;
  return 0;
}

}  // namespace

const char* ErrorText(int code) {
  auto found = std::find_if(std::begin(ERROR_TEXTS), std::end(ERROR_TEXTS),
                            [code](const ErrorName& e) { return e.code == code; });
  return found == std::end(ERROR_TEXTS) ? "Unknown error" : found->text;
}

std::string FormatError(int code, const std::string& detail) {
  std::string text = ErrorText(code);
  if (!detail.empty()) text += ";" + detail;
  // A double quote inside a string response is doubled.
  std::string quoted;
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return std::to_string(code) + ",\"" + quoted + "\"";
}

void Status::Error(int code, const std::string& detail) {
  esr_ |= EventBitOf(code);
  if (errors_.size() >= ERROR_QUEUE_CAPACITY) {
    errors_.back() = {ERR_QUEUE_OVERFLOW, ""};
    return;
  }
  errors_.push_back({code, detail});
}

std::string Status::NextError() {
  if (errors_.empty()) return FormatError(ERR_NONE, "");
  Entry entry = errors_.front();
  errors_.pop_front();
  return FormatError(entry.code, entry.detail);
}

void Status::Clear() {
  errors_.clear();
  esr_ = 0;
}

uint8_t Status::ReadEsr() {
  uint8_t value = esr_;
  esr_ = 0;
  return value;
}

uint8_t Status::Stb(bool message_waiting) const {
  uint8_t stb = 0;
  if (!errors_.empty()) stb |= STB_EAV;
  if (message_waiting) stb |= STB_MAV;
  if (esr_ & ese_) stb |= STB_ESB;
  if (stb & sre_) stb |= STB_MSS;
  return stb;
}

}  // namespace kvserve
