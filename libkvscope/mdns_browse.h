// Finding the instruments `kvscope serve` announces over DNS-SD (mDNS).
#pragma once

#include <string>
#include <vector>

namespace kvlayer {

// The served instruments DNS-SD finds (the _scpi-raw._tcp services that
// name KV as their manufacturer), as addresses "tcp:HOST:PORT", each once,
// sorted. Browsing ends when the mDNS service has answered or after
// `wait_ms`. KV_OK, or KV_ERR_UNSUPPORTED with *why when this build cannot
// browse or no mDNS service runs.
int BrowseServedInstruments(int wait_ms, std::vector<std::string>* out, std::string* why);

}  // namespace kvlayer
