// Where `capture --out` puts its files: the name given is the prefix of
// PREFIX.<format> and PREFIX.png, a folder gets the default base name.
#pragma once

#include <string>

namespace kvscope {

constexpr const char* DEFAULT_BASE_NAME = "capture";

// The prefix for `out`: "run1" stays "run1"; a folder ("out/", or "out" when
// `is_folder` says it exists as one) becomes "out/capture"; a name ending in
// an extension kvscope writes ("run1.csv", "run1.png") loses it, so the files
// are not called run1.csv.csv. Empty when `out` is empty.
std::string OutputPrefix(const std::string& out, bool is_folder);

}  // namespace kvscope
