// Expected device logs of the bulk command pattern, for the export tests.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

using Lines = std::vector<std::string>;

// The bus-mode 1 exchange that precedes every bulk command, on its own open.
inline Lines BusMode1() {
  return {"open 0", "vendor B3 out 0000: 0F 03 03 03 00 00 00 00 00 00",
          "vendor B2 in 0000 len 10", "close 0"};
}

// The bus-mode 4 exchange that follows a trigger-length command at a slow
// time base, inside the command's own open.
inline Lines BusMode4() {
  return {"open 0", "vendor B3 out 0000: 0F 01 01 01 00 00 00 00 00 00",
          "vendor B2 in 0000 len 10", "close 0"};
}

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

// One whole bulk command on link 0: bus mode 1, then open, write, close.
inline Lines CommandLog(const std::string& packet_hex) {
  return Concat({BusMode1(), OnOneOpen({"write: " + packet_hex})});
}

// The bytes of every bulk write in the log, in order.
inline Lines Writes(const Lines& log) {
  Lines writes;
  const std::string prefix = "write: ";
  for (const std::string& line : log) {
    if (line.rfind(prefix, 0) == 0) writes.push_back(line.substr(prefix.size()));
  }
  return writes;
}

inline long CountLines(const Lines& log, const std::string& line) {
  return std::count(log.begin(), log.end(), line);
}

}  // namespace kvtest
