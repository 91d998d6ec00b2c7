// The CSV kvscope writes, as the end-to-end tests read it back: '#' lines,
// a header and rows of numbers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

struct Table {
  std::vector<std::string> comments;
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
  bool ragged = false;  // a row with another field count than the header
};

inline std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

inline Table ParseCsv(std::istream& in) {
  Table table;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) {
      table.comments.push_back(line.substr(2));
    } else if (table.header.empty()) {
      table.header = Split(line);
    } else {
      std::vector<double> row;
      for (const std::string& f : Split(line)) row.push_back(std::stod(f));
      table.ragged = table.ragged || row.size() != table.header.size();
      table.rows.push_back(row);
    }
  }
  return table;
}

inline Table ReadCsv(const std::filesystem::path& path) {
  std::ifstream in(path);
  return ParseCsv(in);
}

}  // namespace e2e
