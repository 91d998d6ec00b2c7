#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kvscope {
namespace {

const OptionSpec* Find(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& s : specs) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

}  // namespace

bool ParseUnsignedText(const std::string& text, uint64_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

bool Options::Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                    std::string* why) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      positional_.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> inline_value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* spec = Find(specs, name);
    if (spec == nullptr) {
      *why = "unknown option --" + name;
      return false;
    }
    if (spec->value == nullptr) {
      if (inline_value) {
        *why = "--" + name + " takes no value";
        return false;
      }
      values_[name] = "";
    } else if (inline_value) {
      values_[name] = *inline_value;
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) == 0) {
      // The value is missing and the next option would be swallowed as it.
      *why = "--" + name + " needs a value (" + spec->value + "), not the option " + args[i + 1] +
             "; write --" + name + "=" + args[i + 1] + " for a value that starts with --";
      return false;
    } else if (i + 1 < args.size()) {
      values_[name] = args[++i];
    } else {
      *why = "--" + name + " needs a value (" + spec->value + ")";
      return false;
    }
  }
  return true;
}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

bool Options::Unsigned(const std::string& name, uint64_t min, uint64_t max, uint64_t* value,
                       std::string* why) const {
  auto it = values_.find(name);
  if (it == values_.end()) return true;
  uint64_t v = 0;
  if (!ParseUnsignedText(it->second, &v) || v < min || v > max) {
    *why = "--" + name + " must be a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + ", not '" + it->second + "'";
    return false;
  }
  *value = v;
  return true;
}

bool Options::Real(const std::string& name, double* value, std::string* why) const {
  auto it = values_.find(name);
  if (it == values_.end()) return true;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(it->second.c_str(), &end);
  if (it->second.empty() || errno != 0 || *end != '\0' || !std::isfinite(v)) {
    *why = "--" + name + " must be a number, not '" + it->second + "'";
    return false;
  }
  *value = v;
  return true;
}

bool Options::OnlyThese(const std::vector<std::string>& allowed, const std::string& context,
                        std::string* why) const {
  for (const auto& [name, value] : values_) {
    bool known = false;
    for (const std::string& a : allowed) known = known || a == name;
    if (!known) {
      *why = "--" + name + " does not belong to '" + context + "'";
      return false;
    }
  }
  return true;
}

bool Options::TakeWord(const std::vector<std::string>& prefixes, std::string* word) {
  for (auto it = positional_.begin(); it != positional_.end(); ++it) {
    for (const std::string& prefix : prefixes) {
      if (it->rfind(prefix, 0) != 0) continue;
      *word = *it;
      positional_.erase(it);
      return true;
    }
  }
  return false;
}

bool Options::AtMostWords(size_t count, const std::string& context, std::string* why) const {
  if (positional_.size() <= count) return true;
  *why = "'" + context + "' does not take '" + positional_[count] + "'";
  return false;
}

bool ParseChannelList(const std::string& text, uint16_t* mask) {
  uint16_t m = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                      : comma - start);
    if (item.size() != 1 || item[0] < '1' || item[0] > '4') return false;
    m = static_cast<uint16_t>(m | (1u << (item[0] - '1')));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *mask = m;
  return m != 0;
}

std::string OptionHelp(const std::vector<OptionSpec>& specs) {
  std::string text;
  for (const OptionSpec& s : specs) {
    std::string left = std::string("  --") + s.name;
    if (s.value) left += std::string(" ") + s.value;
    if (left.size() < 26) left.resize(26, ' ');
    text += left + " " + s.help + "\n";
  }
  return text;
}

}  // namespace kvscope
