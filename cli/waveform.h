// DDS tables for kvscope dds: built-in shapes or a CSV of points. Points are
// the generator's 12-bit DAC codes, 2048 at 0 V, DAC_VOLTS_PER_CODE a step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvscope {

constexpr uint16_t DAC_MIDSCALE = 2048;
constexpr uint16_t DAC_MAX = 4095;
constexpr double DAC_VOLTS_PER_CODE = 2.5 / 2048.0;
constexpr size_t MAX_TABLE_POINTS = 4096;

// `length` points holding `periods` periods of sine, square, triangle or
// sawtooth with the given peak volts. False with *why for an unknown shape.
bool BuildTable(const std::string& shape, uint16_t length, uint16_t periods, double peak_volts,
                std::vector<uint16_t>* points, std::string* why);

// One code per line from field `column` (1-based) of a comma-separated file.
// Blank lines and lines starting with '#' are skipped; the first other line
// may be a header. Any other field that is not a whole number 0..4095 is an
// error naming its line. 1 to 4096 codes.
bool ReadTableCsv(const std::string& path, std::vector<uint16_t>* points, std::string* why,
                  unsigned column = 1);

}  // namespace kvscope
