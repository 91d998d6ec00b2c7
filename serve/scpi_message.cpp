#include "serve/scpi_message.h"

#include <cctype>

#include "serve/scpi_status.h"

namespace kvserve {

namespace {

bool IsPrintable(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || u == '\r' || (u >= 0x20 && u < 0x7f);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Splits at `separator` outside quoted strings. False when a quote is left open.
bool SplitOutsideQuotes(std::string_view text, char separator, std::vector<std::string_view>* parts) {
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: same result
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      parts->push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts->push_back(text.substr(start));
  return quote == 0;
}

UnitError Fail(int code, std::string detail) { return {code, std::move(detail)}; }

// One header node: letters, then optional digits.
UnitError ParseMnemonic(std::string_view text, Mnemonic* out) {
  size_t i = 0;
  while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
    out->name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    ++i;
  }
  if (out->name.empty()) return Fail(ERR_SYNTAX, "empty header node");
  if (out->name.size() > MNEMONIC_MAX) return Fail(ERR_MNEMONIC_TOO_LONG, std::string(text));
  if (i == text.size()) return {};
  long suffix = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return Fail(ERR_UNDEFINED_HEADER, std::string(text));
    suffix = suffix * 10 + (text[i] - '0');
    if (suffix > 1000000) return Fail(ERR_HEADER_SUFFIX, std::string(text));
  }
  out->suffix = static_cast<int>(suffix);
  return {};
}

// The header part of a unit ("*IDN?", ":CHAN1:SCAL?", "OFFS") into `unit`;
// `absolute` tells whether it began with a colon.
UnitError ParseHeader(std::string_view header, ProgramUnit* unit, bool* absolute) {
  if (!header.empty() && header.back() == '?') {
    unit->query = true;
    header.remove_suffix(1);
  }
  *absolute = !header.empty() && header.front() == ':';
  if (!header.empty() && header.front() == '*') {
    unit->common = true;
    Mnemonic name;
    UnitError error = ParseMnemonic(header.substr(1), &name);
    if (error.code) return error;
    if (name.suffix >= 0) return Fail(ERR_UNDEFINED_HEADER, std::string(header));
    unit->path.push_back(name);
    return {};
  }
  if (*absolute) header.remove_prefix(1);
  std::vector<std::string_view> nodes;
  SplitOutsideQuotes(header, ':', &nodes);
  for (std::string_view node : nodes) {
    Mnemonic mnemonic;
    UnitError error = ParseMnemonic(node, &mnemonic);
    if (error.code) return error;
    unit->path.push_back(mnemonic);
  }
  return {};
}

UnitError ParseParams(std::string_view text, ProgramUnit* unit) {
  text = Trim(text);
  if (text.empty()) return {};
  std::vector<std::string_view> params;
  if (!SplitOutsideQuotes(text, ',', &params)) return Fail(ERR_STRING_DATA, "unterminated string");
  for (std::string_view param : params) {
    param = Trim(param);
    if (param.empty()) return Fail(ERR_MISSING_PARAMETER, "empty parameter");
    unit->params.emplace_back(param);
  }
  return {};
}

UnitError ParseUnit(std::string_view text, ProgramUnit* unit, bool* absolute) {
  for (char c : text)
    if (!IsPrintable(c)) return Fail(ERR_INVALID_CHARACTER, "byte outside printable ASCII");
  text = Trim(text);
  size_t end = 0;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  UnitError error = ParseHeader(text.substr(0, end), unit, absolute);
  if (error.code) return error;
  return ParseParams(text.substr(end), unit);
}

}  // namespace

std::vector<ParsedUnit> ParseMessage(std::string_view message) {
  std::vector<ParsedUnit> parsed;
  std::vector<std::string_view> texts;
  if (!SplitOutsideQuotes(message, ';', &texts)) {
    parsed.push_back({{}, Fail(ERR_STRING_DATA, "unterminated string")});
    return parsed;
  }
  if (texts.size() > 1 && Trim(texts.back()).empty()) texts.pop_back();
  std::vector<Mnemonic> level;  // the path a relative header continues from
  for (std::string_view text : texts) {
    ParsedUnit out;
    bool absolute = false;
    if (Trim(text).empty()) {
      out.error = Fail(ERR_SYNTAX, "empty command");
    } else {
      out.error = ParseUnit(text, &out.unit, &absolute);
    }
    if (out.error.code) {
      level.clear();
    } else if (!out.unit.common) {
      if (!absolute) out.unit.path.insert(out.unit.path.begin(), level.begin(), level.end());
      level.assign(out.unit.path.begin(), out.unit.path.end() - 1);
    }
    parsed.push_back(std::move(out));
  }
  return parsed;
}

bool UnquoteString(std::string_view param, std::string* out) {
  if (param.size() < 2) return false;
  char quote = param.front();
  if ((quote != '"' && quote != '\'') || param.back() != quote) return false;
  std::string text;
  for (size_t i = 1; i + 1 < param.size(); ++i) {
    if (param[i] == quote) {
      if (i + 2 >= param.size() || param[i + 1] != quote) return false;
      ++i;
    }
    text += param[i];
  }
  *out = std::move(text);
  return true;
}

}  // namespace kvserve
