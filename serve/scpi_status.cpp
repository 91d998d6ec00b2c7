#include "serve/scpi_status.h"

namespace kvserve {

namespace {

// The ESR bit an error sets, by the hundreds of its code.
uint8_t EventBitOf(int code) {
  if (code <= -100 && code > -200) return ESR_CME;
  if (code <= -200 && code > -300) return ESR_EXE;
  if (code <= -300 && code > -400) return ESR_DDE;
  if (code <= -400 && code > -500) return ESR_QYE;
  return 0;
}

}  // namespace

std::string FormatError(int code, const std::string& detail) {
  std::string text = ScpiErrorText(code);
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
