// Matching headers and keyword parameters against SCPI's mnemonic forms:
// "CHANnel" is matched by CHAN or CHANNEL in any case, nothing in between.
#pragma once

#include <string_view>
#include <vector>

#include "serve/scpi_message.h"

namespace kvserve {

// True when `word` (any case) is the short form (the upper-case letters of
// `form`) or the long form (all of `form`).
bool MatchesForm(std::string_view word, std::string_view form);

// Matches a resolved header against a pattern such as
// ":CHANnel#:SCALe" or ":SYSTem:ERRor[:NEXT]": '#' after a node takes a
// numeric suffix (1 when none is given), a node in brackets may be left out.
// Digits after a node ("SOURce2") take that suffix only (SOURce1 also takes
// none). `suffixes` receives one value per '#' node. A suffix sent to a node
// without '#' or digits does not match; a pattern with a character outside
// this grammar matches nothing.
bool MatchHeader(const std::vector<Mnemonic>& path, std::string_view pattern,
                 std::vector<int>* suffixes);

// The index in `forms` of the keyword `word` matches ("NEG" in
// {"POSitive","NEGative"} is 1); -1 when none does.
int MatchKeyword(std::string_view word, const std::vector<std::string_view>& forms);

}  // namespace kvserve
