// Expected device-link logs of USB exports, built from named pieces.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

using Lines = std::vector<std::string>;

// The bus-mode-1 exchange that precedes a bulk command, on its own open of link 0.
inline const Lines BUS_MODE_1_EXCHANGE = {
    "open 0", "vendor B3 out 0000: 0F 03 03 03 00 00 00 00 00 00", "vendor B2 in 0000 len 10",
    "close 0"};

// `lines` on one open of link 0.
inline Lines OnOneOpen(const Lines& lines) {
  Lines all = {"open 0"};
  all.insert(all.end(), lines.begin(), lines.end());
  all.push_back("close 0");
  return all;
}

inline Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The command pattern for one bulk write: the exchange, then the write alone.
inline Lines CommandLog(const std::string& write) {
  return Concat({BUS_MODE_1_EXCHANGE, OnOneOpen({write})});
}

}  // namespace kvtest
