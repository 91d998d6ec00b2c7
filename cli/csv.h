// Capture CSV: a header line, then one line per sample position with the
// raw value of each captured channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/plot.h"

namespace kvscope {

// Writes "sample,<label 1>,<label 2>,..." then the samples. Channels of
// unequal length leave their missing cells empty. False with *why on error.
bool WriteCsv(const std::vector<Trace>& traces, const std::string& path, std::string* why);

}  // namespace kvscope
