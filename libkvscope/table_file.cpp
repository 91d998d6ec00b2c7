// kv_dds_load_table: DAC codes from one column of a CSV file. A first line
// that is not a number is a header; every other line holds a code 0..4095.
// Lines and points are bounded, so a huge line or an endless device costs
// no more memory than a table needs, and control bytes of the file are
// never copied into a message.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostio/hostio.h"
#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

constexpr uint16_t DAC_MAX = 4095;
// Longest line taken: a row of a table is a few numbers.
constexpr size_t MAX_LINE = 1024;
// How much of a field or a path a message quotes.
constexpr size_t QUOTE_LIMIT = 40;

struct Problem {
  int status = KV_OK;
  std::string why;
};

// `text` with control bytes and non-ASCII shown as '?', cut to `limit`.
std::string Quoted(const std::string& text, size_t limit = QUOTE_LIMIT) {
  std::string out;
  for (char c : text.substr(0, limit)) {
    auto byte = static_cast<unsigned char>(c);
    out += (byte < 0x20 || byte >= 0x7F) ? '?' : c;
  }
  return text.size() > limit ? out + "..." : out;
}

std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Field `column` (from 1) of a comma-separated line; false when the line is shorter.
bool Field(const std::string& line, unsigned column, std::string* field) {
  size_t start = 0;
  for (unsigned c = 1; c < column; ++c) {
    start = line.find(',', start);
    if (start == std::string::npos) return false;
    ++start;
  }
  *field = Trimmed(line.substr(start, line.find(',', start) - start));
  return true;
}

// Whether the whole field reads as a number (digits, sign, point, exponent).
bool IsNumber(const std::string& field, double* value) {
  if (field.empty()) return false;
  char first = field[0];
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' || first == '.')) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(field.c_str(), &end);
  return end != field.c_str() && *end == '\0';
}

// Reads one line of at most MAX_LINE bytes; false at the end of the file.
// A longer line sets *too_long and is not kept.
bool ReadLine(FILE* in, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line->size() >= MAX_LINE) {
      *too_long = true;
      return true;
    }
    *line += static_cast<char>(c);
  }
  return any;
}

class TableReader {
 public:
  TableReader(std::string path, unsigned column, size_t capacity)
        : path_(std::move(path)), column_(column), capacity_(std::min<size_t>(capacity, KV_DDS_TABLE_POINTS)) {}

  Problem Read(std::vector<uint16_t>* points) {
    FILE* in = nullptr;
    std::string detail;
    kvhost::InputStatus opened = kvhost::OpenInputFile(path_, 0, "a table file", &in, &detail);
    if (opened != kvhost::InputStatus::OPENED) {
      return {opened == kvhost::InputStatus::SYSTEM ? KV_ERR_IO : KV_ERR_ARGUMENT, Quoted(detail, 400)};
    }
    Problem p = ReadLines(in, points);
    if (p.status == KV_OK && std::ferror(in)) {
      p = {KV_ERR_IO, kvhost::SystemReason("cannot read " + Quoted(path_, 200), errno)};
    }
    std::fclose(in);
    if (p.status == KV_OK && points->empty()) p = {KV_ERR_ARGUMENT, Quoted(path_, 200) + ": no points"};
    return p;
  }

 private:
  Problem ReadLines(FILE* in, std::vector<uint16_t>* points) {
    std::string line;
    bool too_long = false;
    bool first = true;
    for (unsigned long number = 1; ReadLine(in, &line, &too_long); ++number) {
      std::string where = Quoted(path_, 200) + ":" + std::to_string(number) + ": ";
      if (too_long) return {KV_ERR_ARGUMENT, where + "the line is longer than 1024 bytes"};
      std::string content = Trimmed(line);
      if (content.empty() || content[0] == '#') continue;
      std::string field;
      if (!Field(content, column_, &field)) {
        return {KV_ERR_ARGUMENT, where + "no column " + std::to_string(column_)};
      }
      bool header = first;
      first = false;
      double value = 0;
      if (!IsNumber(field, &value)) {
        if (header) continue;  // a header naming the columns
        return {KV_ERR_ARGUMENT, where + "'" + Quoted(field) + "' is not a number"};
      }
      if (!(value >= 0 && value <= DAC_MAX) || value != std::floor(value)) {
        return {KV_ERR_RANGE, where + "'" + Quoted(field) + "' is not a DAC code from 0 to 4095"};
      }
      if (points->size() == capacity_) {
        return {KV_ERR_RANGE, Quoted(path_, 200) + ": more than " + std::to_string(capacity_) + " points"};
      }
      points->push_back(static_cast<uint16_t>(value));
    }
    return {};
  }

  std::string path_;
  unsigned column_;
  size_t capacity_;
};

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_dds_load_table(const char* path, unsigned column, uint16_t* codes,
                                  size_t capacity, size_t* count, char* why, size_t why_size) {
  auto tell = [&](int status, const std::string& text) {
    if (why != nullptr && why_size > 0) std::snprintf(why, why_size, "%s", text.c_str());
    return kvlayer::FailFree(status, text);
  };
  if (path == nullptr || codes == nullptr || count == nullptr) {
    return tell(KV_ERR_ARGUMENT, "kv_dds_load_table: a null argument");
  }
  if (column < 1) return tell(KV_ERR_ARGUMENT, "the column counts from 1");
  std::vector<uint16_t> points;
  kvlayer::TableReader reader(path, column, capacity);
  kvlayer::Problem p = reader.Read(&points);
  if (p.status != KV_OK) return tell(p.status, p.why);
  std::memcpy(codes, points.data(), points.size() * sizeof(uint16_t));
  *count = points.size();
  return KV_OK;
}

}  // extern "C"
