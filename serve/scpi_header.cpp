#include "serve/scpi_header.h"

#include <cctype>

namespace kvserve {

namespace {

struct PatternNode {
  std::string_view form;
  bool suffix = false;
  bool optional = false;
};

// ":SYSTem:ERRor[:NEXT]" into its nodes.
std::vector<PatternNode> SplitPattern(std::string_view pattern) {
  std::vector<PatternNode> nodes;
  size_t i = 0;
  while (i < pattern.size()) {
    PatternNode node;
    if (pattern[i] == '[') {
      node.optional = true;
      ++i;
    }
    if (i < pattern.size() && pattern[i] == ':') ++i;
    size_t start = i;
    while (i < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[i]))) ++i;
    node.form = pattern.substr(start, i - start);
    if (i < pattern.size() && pattern[i] == '#') {
      node.suffix = true;
      ++i;
    }
    if (i < pattern.size() && pattern[i] == ']') ++i;
    nodes.push_back(node);
  }
  return nodes;
}

bool MatchFrom(const std::vector<Mnemonic>& path, size_t p, const std::vector<PatternNode>& nodes,
               size_t n, std::vector<int>* suffixes) {
  if (n == nodes.size()) return p == path.size();
  const PatternNode& node = nodes[n];
  size_t mark = suffixes->size();
  if (p < path.size() && MatchesForm(path[p].name, node.form) &&
      (node.suffix || path[p].suffix < 0)) {
    if (node.suffix) suffixes->push_back(path[p].suffix < 0 ? 1 : path[p].suffix);
    if (MatchFrom(path, p + 1, nodes, n + 1, suffixes)) return true;
    suffixes->resize(mark);
  }
  if (!node.optional) return false;
  if (node.suffix) suffixes->push_back(1);
  if (MatchFrom(path, p, nodes, n + 1, suffixes)) return true;
  suffixes->resize(mark);
  return false;
}

}  // namespace

bool MatchesForm(std::string_view word, std::string_view form) {
  std::string short_form;
  for (char c : form)
    if (std::isupper(static_cast<unsigned char>(c))) short_form += c;
  auto equal = [word](std::string_view other) {
    if (word.size() != other.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(word[i])) !=
          std::toupper(static_cast<unsigned char>(other[i])))
        return false;
    return true;
  };
  return equal(short_form) || equal(form);
}

bool MatchHeader(const std::vector<Mnemonic>& path, std::string_view pattern,
                 std::vector<int>* suffixes) {
  suffixes->clear();
  return MatchFrom(path, 0, SplitPattern(pattern), 0, suffixes);
}

int MatchKeyword(std::string_view word, const std::vector<std::string_view>& forms) {
  for (size_t i = 0; i < forms.size(); ++i)
    if (MatchesForm(word, forms[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace kvserve
