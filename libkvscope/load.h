// Saved records read back: each format's parser yields the same plain
// contents (metadata, columns of numbers), from which one function builds
// the record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvlayer {

struct FileContents {
  std::map<std::string, std::string> metadata;  // key -> value as text (strings unquoted)
  std::vector<std::string> columns;             // "time_s", "CH1_V" or "CH1_code", ...
  std::vector<std::vector<double>> values;      // one vector per column
  bool exact_scale = true;                      // the metadata holds each channel's scale
};

// Parsers: false with *detail "line N: reason" (text) or "header: reason" (binary).
bool ParseCsv(const std::string& text, FileContents* out, std::string* detail);
bool ParseJson(const std::string& text, FileContents* out, std::string* detail);
bool ParseNpy(const std::string& bytes, FileContents* out, std::string* detail);
bool ParseSigrok(const std::string& bytes, FileContents* out, std::string* detail);

// Reads a number as the writers write it; false for anything else.
bool ParseNumber(const std::string& text, double* value);

}  // namespace kvlayer
