// Browsing DNS-SD through avahi-daemon, by its client library.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "kvscope.h"
#include "libkvscope/mdns_browse.h"

namespace kvlayer {

namespace {

// Runs one bounded browse for raw SCPI services and turns those of one maker into connectable
// addresses. The browse starts a resolver for each service reported, and each resolver adds a
// match to the shared set, then takes itself off the pending count. All callbacks run inside the
// poll loop on the caller's thread, so the shared state needs no lock.
constexpr const char* RAW_TYPE = "_scpi-raw._tcp";
constexpr const char* OUR_MAKER = "Manufacturer=KV";
constexpr int ITERATE_MS = 50;

struct Browse {
  AvahiClient* client = nullptr;
  // Resolvers started and not yet answered; browsing is complete only when this is 0 and `listed`
  // is set.
  int resolving = 0;
  bool listed = false;  // the service has sent all it knows for now
  std::set<std::string> found;
};

std::string AddressOf(const AvahiAddress* address, uint16_t port) {
  char text[AVAHI_ADDRESS_STR_MAX] = "";
  avahi_address_snprint(text, sizeof text, address);
  // An IPv6 host holds colons itself, so brackets keep the port separable.
  std::string host = address->proto == AVAHI_PROTO_INET6 ? "[" + std::string(text) + "]" : text;
  return "tcp:" + host + ":" + std::to_string(port);
}

void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<Browse*>(data);
  // The TXT entry's text is the whole "key=value", so the comparison is exact: a longer maker name
  // does not match.
  if (event == AVAHI_RESOLVER_FOUND && address && avahi_string_list_find(txt, "Manufacturer") &&
      std::string(reinterpret_cast<const char*>(avahi_string_list_find(txt, "Manufacturer")->text)) == OUR_MAKER)
    browse->found.insert(AddressOf(address, port));
  // Counted down on failure too, or one dead service would hold the loop until the deadline.
  --browse->resolving;
  avahi_service_resolver_free(resolver);
}

void OnService(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<Browse*>(data);
  if (event == AVAHI_BROWSER_NEW &&
      avahi_service_resolver_new(browse->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                 AvahiLookupFlags(0), OnResolved, browse))
    ++browse->resolving;
  // A failed browse will report nothing more, so it also ends the listing.
  if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) browse->listed = true;
}

}  // namespace

int BrowseServedInstruments(int wait_ms, std::vector<std::string>* out, std::string* why) {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  Browse browse;
  int error = 0;
  // With no flags set, creation fails when the daemon is not running, and `error` keeps the reason
  // for `why`.
  if (poll) browse.client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  AvahiServiceBrowser* browser =
      browse.client ? avahi_service_browser_new(browse.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, RAW_TYPE, nullptr,
                                                AvahiLookupFlags(0), OnService, &browse)
                    : nullptr;
  if (browser) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // Each pass blocks for at most ITERATE_MS, so a wait of 120 ms can end near 170 ms.
    while (!(browse.listed && browse.resolving == 0) && std::chrono::steady_clock::now() < deadline)
      if (avahi_simple_poll_iterate(poll, ITERATE_MS) < 0) break;
    avahi_service_browser_free(browser);
  } else {
    *why = std::string("no mDNS service to browse with (") +
           avahi_strerror(browse.client ? avahi_client_errno(browse.client) : error) + ")";
  }
  // Also frees resolvers still pending at the deadline; the client must go before the poll it runs
  // on.
  if (browse.client) avahi_client_free(browse.client);
  if (poll) avahi_simple_poll_free(poll);
  out->assign(browse.found.begin(), browse.found.end());
  return browser != nullptr ? KV_OK : KV_ERR_UNSUPPORTED;
}

}  // namespace kvlayer
