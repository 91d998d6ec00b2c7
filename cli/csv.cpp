#include "cli/csv.h"

#include <algorithm>
#include <fstream>

namespace kvscope {

bool WriteCsv(const std::vector<Trace>& traces, const std::string& path, std::string* why) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    if (why) *why = "cannot create " + path;
    return false;
  }
  out << "sample";
  size_t rows = 0;
  for (const Trace& t : traces) {
    out << ',' << t.label;
    rows = std::max(rows, t.samples.size());
  }
  out << '\n';
  for (size_t i = 0; i < rows; ++i) {
    out << i;
    for (const Trace& t : traces) {
      out << ',';
      if (i < t.samples.size()) out << t.samples[i];
    }
    out << '\n';
  }
  out.flush();
  if (!out) {
    if (why) *why = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace kvscope
