// One SCPI program message (a line without its newline) split into program
// message units: `:CHAN1:SCAL 0.5;OFFS -1;*OPC?` is three units whose headers
// resolve to CHAN1:SCAL, CHAN1:OFFS (a unit without a leading colon stays on
// the level of the one before it) and the common command *OPC?.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvserve {

// Longest mnemonic (letters) IEEE 488.2 allows.
constexpr size_t MNEMONIC_MAX = 12;

// One node of a header: letters upper-cased, and the number that followed
// them (CHAN2 -> "CHAN", 2); suffix -1 when none was given.
struct Mnemonic {
  std::string name;
  int suffix = -1;
};

struct ProgramUnit {
  bool common = false;           // *IDN?, *RST, ...: path holds the one name without '*'
  bool query = false;            // the header ended in '?'
  std::vector<Mnemonic> path;    // resolved from the root
  std::vector<std::string> params;  // each parameter as sent, outer spaces trimmed
};

// A unit that did not parse: the SCPI error and what was wrong.
struct UnitError {
  int code = 0;
  std::string detail;
};

struct ParsedUnit {
  ProgramUnit unit;
  UnitError error;  // code 0: the unit parsed
};

// Splits `message` into its units at semicolons outside quoted strings and
// parses each; a trailing semicolon and surrounding white space are allowed.
// A unit that fails carries its error; the units after it still parse but
// their path resolution starts from the root.
std::vector<ParsedUnit> ParseMessage(std::string_view message);

// A string parameter ('text' or "text", a doubled quote stands for one)
// unquoted into *out; false when `param` is not one.
bool UnquoteString(std::string_view param, std::string* out);

}  // namespace kvserve
