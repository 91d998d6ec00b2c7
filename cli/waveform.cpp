#include "cli/waveform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>

namespace kvscope {
namespace {

// One period of a shape at phase 0..1, between -1 and 1.
using Shape = double (*)(double phase);

const std::map<std::string, Shape>& Shapes() {
  static const std::map<std::string, Shape> shapes = {
      {"sine", [](double p) { return std::sin(2 * std::numbers::pi * p); }},
      {"square", [](double p) { return p < 0.5 ? 1.0 : -1.0; }},
      {"triangle", [](double p) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; }},
      {"sawtooth", [](double p) { return 2 * p - 1; }},
  };
  return shapes;
}

uint16_t CodeOf(double volts) {
  double code = std::round(DAC_MIDSCALE + volts / DAC_VOLTS_PER_CODE);
  return static_cast<uint16_t>(std::clamp(code, 0.0, static_cast<double>(DAC_MAX)));
}

}  // namespace

bool BuildTable(const std::string& shape, uint16_t length, uint16_t periods, double peak_volts,
                std::vector<uint16_t>* points, std::string* why) {
  auto it = Shapes().find(shape);
  if (it == Shapes().end()) {
    *why = "unknown shape '" + shape + "' (sine, square, triangle, sawtooth)";
    return false;
  }
  points->resize(length);
  for (uint16_t i = 0; i < length; ++i) {
    double phase = std::fmod(static_cast<double>(i) * periods / length, 1.0);
    (*points)[i] = CodeOf(peak_volts * it->second(phase));
  }
  return true;
}

namespace {

std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Field `column` (1-based) of a comma-separated line; false when the line is shorter.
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

bool ParseCode(const std::string& text, long* code) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  *code = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && *code >= 0 && *code <= DAC_MAX;
}

}  // namespace

bool ReadTableCsv(const std::string& path, std::vector<uint16_t>* points, std::string* why,
                  unsigned column) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot open " + path;
    return false;
  }
  points->clear();
  std::string line;
  bool first = true;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string content = Trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    std::string field;
    long code = 0;
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (!Field(content, column, &field)) {
      *why = where + "no column " + std::to_string(column);
      return false;
    }
    bool header = first;
    first = false;
    if (!ParseCode(field, &code)) {
      if (header) continue;  // a header line naming the columns
      *why = where + "'" + field + "' is not a code from 0 to 4095";
      return false;
    }
    if (points->size() == MAX_TABLE_POINTS) {
      *why = path + ": more than 4096 points";
      return false;
    }
    points->push_back(static_cast<uint16_t>(code));
  }
  if (points->empty()) {
    *why = path + ": no points";
    return false;
  }
  return true;
}

}  // namespace kvscope
