// Builds without avahi's client library (Windows, cross builds) cannot browse DNS-SD.
#include "kvscope.h"
#include "libkvscope/mdns_browse.h"

namespace kvlayer {

int BrowseServedInstruments(int, std::vector<std::string>*, std::string* why) {
  *why = "this build cannot browse DNS-SD for served instruments (it is built without avahi-client; Linux only)";
  return KV_ERR_UNSUPPORTED;
}

}  // namespace kvlayer
