#include "cli/output_prefix.h"

namespace kvscope {
namespace {

// Extensions of the files a capture writes.
constexpr const char* OWN_EXTENSIONS[] = {".csv", ".npy", ".wav", ".json", ".sr", ".png"};

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string OutputPrefix(const std::string& out, bool is_folder) {
  if (out.empty()) return out;
  std::string prefix = out;
  for (const char* extension : OWN_EXTENSIONS) {
    if (EndsWith(prefix, extension)) {
      prefix.resize(prefix.size() - std::string(extension).size());
      break;
    }
  }
  if (prefix.empty() || IsSeparator(prefix.back())) return prefix + DEFAULT_BASE_NAME;
  if (is_folder && prefix == out) return prefix + "/" + DEFAULT_BASE_NAME;
  return prefix;
}

}  // namespace kvscope
