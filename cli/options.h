// Command-line options of kvscope: positional words and --name [value]
// options, checked against the table of the command being run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvscope {

struct OptionSpec {
  const char* name;   // without the leading dashes
  const char* value;  // placeholder for the help text; null for a flag
  const char* help;
};

class Options {
 public:
  // Parses argv (after the command word). False with *why on an unknown
  // option or a missing value.
  bool Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
             std::string* why);

  const std::vector<std::string>& positional() const { return positional_; }
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  std::string Text(const std::string& name, const std::string& fallback = "") const;

  // Numeric options; false with *why when present but not a number in range.
  bool Unsigned(const std::string& name, uint64_t min, uint64_t max, uint64_t* value,
                std::string* why) const;
  bool Real(const std::string& name, double* value, std::string* why) const;

  // False with *why naming the first option given that is not in `allowed`
  // ("--frequency does not belong to 'dds off'").
  bool OnlyThese(const std::vector<std::string>& allowed, const std::string& context,
                 std::string* why) const;
  // Takes the first positional word that starts with one of `prefixes` out
  // of the words; false when there is none.
  bool TakeWord(const std::vector<std::string>& prefixes, std::string* word);
  // False with *why when more than `count` words were given.
  bool AtMostWords(size_t count, const std::string& context, std::string* why) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> values_;
};

// A whole decimal (or 0x hexadecimal) number without sign; false for anything else.
bool ParseUnsignedText(const std::string& text, uint64_t* value);

// "1,3,4" into a channel mask (bit 0 = channel 1); false for anything else.
bool ParseChannelList(const std::string& text, uint16_t* mask);

// Help lines for a table of options.
std::string OptionHelp(const std::vector<OptionSpec>& specs);

}  // namespace kvscope
