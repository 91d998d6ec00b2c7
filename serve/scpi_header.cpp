#include "serve/scpi_header.h"

#include <cctype>

namespace kvserve {

namespace {

struct PatternNode {
  std::string_view form;
  bool suffix = false;
  int fixed_suffix = -1;  // a literal suffix written in the pattern ("SOURce1"), -1 when none
  bool optional = false;
  bool unknown = false;  // a character the pattern grammar has no place for: matches nothing
};

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digits at `*i` as a number (advancing past them); -1 when there are none.
int ReadDigits(std::string_view text, size_t* i) {
  if (*i >= text.size() || !IsDigit(text[*i])) return -1;
  const int LARGEST = 1000000;  // suffixes are small; longer digit runs saturate
  int value = 0;
  for (; *i < text.size() && IsDigit(text[*i]); ++*i)
    value = value >= LARGEST ? LARGEST : value * 10 + (text[*i] - '0');
  return value;
}

// ":SYSTem:ERRor[:NEXT]" into its nodes. Every node consumes at least one
// character, so a character the grammar does not know ends the split instead
// of looping on it, and the pattern then matches nothing.
std::vector<PatternNode> SplitPattern(std::string_view pattern) {
  std::vector<PatternNode> nodes;
  size_t i = 0;
  while (i < pattern.size()) {
    const size_t node_start = i;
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
    } else {
      node.fixed_suffix = ReadDigits(pattern, &i);
    }
    if (i < pattern.size() && pattern[i] == ']') ++i;
    if (i == node_start) {
      node.unknown = true;
      nodes.push_back(node);
      break;
    }
    nodes.push_back(node);
  }
  return nodes;
}

// Whether a path node's suffix fits the pattern node: any with '#', the
// literal one (1 also when none is sent), or none at all.
bool SuffixFits(const PatternNode& node, int sent) {
  if (node.suffix) return true;
  if (node.fixed_suffix >= 0) return sent == node.fixed_suffix || (sent < 0 && node.fixed_suffix == 1);
  return sent < 0;
}

bool MatchFrom(const std::vector<Mnemonic>& path, size_t p, const std::vector<PatternNode>& nodes,
               size_t n, std::vector<int>* suffixes) {
  if (n == nodes.size()) return p == path.size();
  const PatternNode& node = nodes[n];
  if (node.unknown) return false;
  size_t mark = suffixes->size();
  if (p < path.size() && MatchesForm(path[p].name, node.form) && SuffixFits(node, path[p].suffix)) {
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
