// The text formats read back: CSV ('#' metadata lines, a header of column
// names, rows of numbers) and JSON (metadata object, columns, rows).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libkvscope/load.h"

namespace kvlayer {
namespace {

std::string At(size_t line, const std::string& reason) { return "line " + std::to_string(line) + ": " + reason; }

// Starting with one empty part gives one cell more than there are separators, so "1,2," has three
// cells, the last one empty. Carriage returns are dropped wherever they stand.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == separator) {
      parts.emplace_back();
    } else if (c != '\r') {
      parts.back() += c;
    }
  }
  return parts;
}

// Both parsers ask this, so a record has time_s first and at least one channel after it.
bool KnownColumns(const std::vector<std::string>& columns, std::string* why) {
  if (columns.size() < 2 || columns[0] != "time_s") {
    *why = "the first line names no time_s column and channels: not a saved record";
    return false;
  }
  return true;
}

// A small JSON reader for the writer's shape: objects, arrays, strings,
// numbers, true, false. Positions are kept to name the line of a fault.
class Json {
 public:
  explicit Json(const std::string& text) : t_(text) {}

  // Reads the top-level members in the order they come. "columns" has to come before "samples",
  // because Rows takes the width of a row from the columns read so far.
  bool Document(FileContents* out, std::string* detail) {
    if (!Expect('{')) return Fail(detail);
    bool first = true;
    while (!Peek('}')) {
      if (!first && !Expect(',')) return Fail(detail);
      first = false;
      std::string key;
      if (!String(&key) || !Expect(':')) return Fail(detail);
      bool ok = key == "metadata" ? Metadata(out) : key == "columns" ? Columns(out) : key == "samples" ? Rows(out) : Skip();
      if (!ok) return Fail(detail);
    }
    ++i_;
    if (!KnownColumns(out->columns, &why_)) return Fail(detail);
    return true;
  }

 private:
  void Space() {
    while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
  }
  // Skips white space but leaves the character itself unread, which is why the loops step over the
  // closing bracket themselves. At the end of the text it is false for any character.
  bool Peek(char c) {
    Space();
    return i_ < t_.size() && t_[i_] == c;
  }
  // A failure leaves its reason in why_ and the position where it stands, and Fail turns the two
  // into the message.
  bool Expect(char c) {
    if (Peek(c)) {
      ++i_;
      return true;
    }
    why_ = std::string("'") + c + "' expected";
    return false;
  }
  bool String(std::string* s) {
    if (!Expect('"')) return false;
    for (; i_ < t_.size() && t_[i_] != '"'; ++i_) {
      // The backslash is dropped and the next character taken as it is, so an escaped quote does
      // not end the text.
      if (t_[i_] == '\\' && i_ + 1 < t_.size()) ++i_;
      *s += t_[i_];
    }
    if (i_ >= t_.size()) return (why_ = "a text that never ends", false);
    ++i_;
    return true;
  }
  // A number, true, false or null as its text.
  bool Bare(std::string* s) {
    Space();
    while (i_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i_])) || std::strchr("+-.", t_[i_]))) {
      *s += t_[i_++];
    }
    if (s->empty()) return (why_ = "a value expected", false);
    return true;
  }
  bool Value(std::string* s) { return Peek('"') ? String(s) : Bare(s); }
  bool Number(double* v) {
    std::string s;
    if (!Bare(&s)) return false;
    // Bare also lets words such as true or null through; ParseNumber refuses them here. The
    // message quotes at most 20 characters.
    if (!ParseNumber(s, v)) return (why_ = "'" + s.substr(0, 20) + "' is not a number", false);
    return true;
  }
  bool Metadata(FileContents* out) {
    if (!Expect('{')) return false;
    // A comma is needed before each member but the first. After a comma a key must follow, so a
    // trailing comma before the brace is refused. A repeated key keeps its last value.
    for (bool first = true; !Peek('}'); first = false) {
      std::string key, value;
      if ((!first && !Expect(',')) || !String(&key) || !Expect(':') || !Value(&value)) return false;
      out->metadata[key] = value;
    }
    ++i_;
    return true;
  }
  bool Columns(FileContents* out) {
    if (!Expect('[')) return false;
    for (bool first = true; !Peek(']'); first = false) {
      std::string name;
      if ((!first && !Expect(',')) || !String(&name)) return false;
      out->columns.push_back(name);
    }
    ++i_;
    // One empty vector per column, ready for Rows to append to.
    out->values.assign(out->columns.size(), {});
    return true;
  }
  bool Rows(FileContents* out) {
    if (!Expect('[')) return false;
    for (bool first = true; !Peek(']'); first = false) {
      if ((!first && !Expect(',')) || !Expect('[')) return false;
      // A row must have just as many numbers as there are columns. A short row fails at the comma
      // it lacks, a long one at the closing bracket below, where a clearer reason replaces the one
      // from Expect.
      for (size_t c = 0; c < out->columns.size(); ++c) {
        double v = 0;
        if ((c > 0 && !Expect(',')) || !Number(&v)) return false;
        out->values[c].push_back(v);
      }
      if (!Expect(']')) return (why_ = "a row with more values than columns", false);
    }
    ++i_;
    return true;
  }
  // Passes over an unknown member, so extra keys do no harm as long as they hold a plain value or
  // a flat array of them. A nested object or array is refused.
  bool Skip() {
    std::string ignored;
    if (Peek('[')) {
      ++i_;
      for (bool first = true; !Peek(']'); first = false) {
        if ((!first && !Expect(',')) || !Value(&ignored)) return false;
      }
      ++i_;
      return true;
    }
    return Value(&ignored);
  }
  bool Fail(std::string* detail) {
    size_t line = 1;
    for (size_t k = 0; k < std::min(i_, t_.size()); ++k) line += t_[k] == '\n';
    *detail = At(line, i_ >= t_.size() ? why_ + " (the file ends early)" : why_);
    return false;
  }

  // A reference, not a copy, so the text must outlive the reader; ParseJson uses the reader within
  // a single expression.
  const std::string& t_;
  size_t i_ = 0;
  std::string why_;
};

}  // namespace

bool ParseNumber(const std::string& text, double* value) {
  // strtod would skip leading white space, so it is refused beforehand.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // The whole text must be used up, so "1.5V" fails. ERANGE catches 1e999, and isfinite the words
  // "inf" and "nan", which strtod accepts. *value is written only on success.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseCsv(const std::string& text, FileContents* out, std::string* detail) {
  size_t line = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    start = end + 1;
    // Blank and metadata lines count too, so that messages name the line as an editor shows it.
    ++line;
    // Taken off before the empty test, so a blank line with a Windows ending is still blank.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    if (row[0] == '#') {
      size_t colon = row.find(": ");
      // The key starts after "# " and ends at the first ": ", so "# a: b: c" gives key "a" and
      // value "b: c". A '#' line without ": " is a plain remark. Such lines are accepted between
      // rows as well.
      if (colon != std::string::npos) out->metadata[row.substr(2, colon - 2)] = row.substr(colon + 2);
      continue;
    }
    std::vector<std::string> cells = Split(row, ',');
    // Empty columns mean that the header has not been seen yet. KnownColumns demands two names or
    // more, so this branch succeeds only once.
    if (out->columns.empty()) {
      std::string why;
      if (!KnownColumns(cells, &why)) return (*detail = At(line, why), false);
      out->columns = cells;
      out->values.assign(cells.size(), {});
      continue;
    }
    // Equal counts keep the index into values in range and the columns equally long.
    if (cells.size() != out->columns.size()) {
      return (*detail = At(line, std::to_string(cells.size()) + " values where the header names " +
                                     std::to_string(out->columns.size()) + " columns"),
              false);
    }
    for (size_t c = 0; c < cells.size(); ++c) {
      double v = 0;
      if (!ParseNumber(cells[c], &v)) return (*detail = At(line, "'" + cells[c].substr(0, 20) + "' is not a number"), false);
      out->values[c].push_back(v);
    }
  }
  if (out->columns.empty()) return (*detail = At(line + 1, "no header line: the file holds no record"), false);
  return true;
}

bool ParseJson(const std::string& text, FileContents* out, std::string* detail) {
  return Json(text).Document(out, detail);
}

}  // namespace kvlayer
