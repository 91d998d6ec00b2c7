/*
 * Announces services by DNS-SD through the Avahi client library, whose callbacks run on a poll
 * thread of their own. Start chooses interface and protocol from the listen address, creates the
 * client and then starts that thread. Once the client reports that it is running, OnClient has
 * Publish put the services into one entry group, and OnGroup logs the outcome. The shared State
 * has no lock, so its services, interface and protocol must be set before the client is created.
 */
#include "serve/mdns.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>

#include "serve/listener.h"

namespace kvserve {

// Its address is handed to Avahi as callback data, so it must stay in place until the client is
// freed.
struct MdnsPublisher::State {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
  std::vector<MdnsService> services;
};

namespace {

// The interface holding `listen`, AVAHI_IF_UNSPEC for the wildcard
// addresses; -1 when no interface holds it.
AvahiIfIndex InterfaceOf(const std::string& listen) {
  if (listen == "0.0.0.0" || listen == "::") return AVAHI_IF_UNSPEC;
  sockaddr_storage wanted{};
  socklen_t length = 0;
  if (!SocketAddress(listen, 0, &wanted, &length)) return -1;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return -1;
  AvahiIfIndex found = -1;
  // Stops at the first interface with the address. Entries may have no address at all, hence the
  // null check before the family is read.
  for (ifaddrs* a = all; a && found < 0; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != wanted.ss_family) continue;
    // Compares only the address bytes, 4 for IPv4 and 16 for IPv6, since ports and other fields of
    // the two structures may differ.
    bool same = wanted.ss_family == AF_INET
                    ? std::memcmp(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr,
                                  &reinterpret_cast<sockaddr_in*>(&wanted)->sin_addr, 4) == 0
                    : std::memcmp(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr,
                                  &reinterpret_cast<sockaddr_in6*>(&wanted)->sin6_addr, 16) == 0;
    if (same) found = static_cast<AvahiIfIndex>(if_nametoindex(a->ifa_name));
  }
  freeifaddrs(all);
  return found;
}

// The outcome arrives here, after Start may have returned true: that result does not yet mean the
// names were accepted.
void OnGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void*) {
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) Log("mDNS: the instruments are announced");
  if (state == AVAHI_ENTRY_GROUP_COLLISION) Log("mDNS: another host announces the same names; not announced");
  if (state == AVAHI_ENTRY_GROUP_FAILURE) Log("mDNS: announcing failed");
}

// Adds every service to a new entry group and commits it.
void Publish(AvahiClient* client, MdnsPublisher::State* state) {
  // The group is created on the first call and kept in the state for later ones.
  if (!state->group) state->group = avahi_entry_group_new(client, OnGroup, state);
  if (!state->group) return Log("mDNS: " + std::string(avahi_strerror(avahi_client_errno(client))));
  for (const MdnsService& service : state->services) {
    AvahiStringList* txt = nullptr;
    // Each call returns the new head of the list, so the result must be kept; a null list is a
    // valid empty one.
    for (const std::string& entry : service.txt) txt = avahi_string_list_add(txt, entry.c_str());
    // The two nulls leave the domain and host name to Avahi's defaults. A service that cannot be
    // added is logged and the others are still tried.
    int error = avahi_entry_group_add_service_strlst(state->group, state->interface, state->protocol,
                                                     AvahiPublishFlags(0), service.name.c_str(),
                                                     service.type.c_str(), nullptr, nullptr, service.port, txt);
    avahi_string_list_free(txt);
    if (error < 0) Log("mDNS: " + service.type + " " + service.name + ": " + avahi_strerror(error));
  }
  // Nothing is announced before the commit.
  avahi_entry_group_commit(state->group);
}

void OnClient(AvahiClient* client, AvahiClientState client_state, void* data) {
  auto* state = static_cast<MdnsPublisher::State*>(data);
  if (client_state == AVAHI_CLIENT_S_RUNNING) Publish(client, state);
  if (client_state == AVAHI_CLIENT_FAILURE) Log("mDNS: " + std::string(avahi_strerror(avahi_client_errno(client))));
}

}  // namespace

MdnsPublisher::MdnsPublisher() : state_(std::make_unique<State>()) {}

// The order matters: stopping the poll thread first means no callback runs while the client is
// freed, and the poll object goes last because the client still uses it. After a failed Start some
// pointers are null and are skipped.
MdnsPublisher::~MdnsPublisher() {
  if (state_->poll) avahi_threaded_poll_stop(state_->poll);
  if (state_->client) avahi_client_free(state_->client);  // frees its groups too
  if (state_->poll) avahi_threaded_poll_free(state_->poll);
}

bool MdnsPublisher::Start(const std::string& listen, std::vector<MdnsService> services, std::string* line) {
  state_->interface = InterfaceOf(listen);
  if (state_->interface == -1) {
    *line = "mDNS: no interface holds " + listen + "; the instruments are not announced";
    return false;
  }
  state_->protocol = listen.find(':') != std::string::npos ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
  if (listen == "::") state_->protocol = AVAHI_PROTO_UNSPEC;
  state_->services = std::move(services);
  state_->poll = avahi_threaded_poll_new();
  int error = 0;
  // avahi_client_new can call OnClient before it returns, so the state must be complete by now.
  // The callbacks use the client they are passed, as state_->client may not be set yet.
  if (state_->poll)
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0), OnClient,
                                      state_.get(), &error);
  if (!state_->client) {
    *line = std::string("mDNS: no mDNS service to announce through (") + avahi_strerror(error) +
            "); DNS-SD browsers do not see these instruments";
    return false;
  }
  // Started only after the client exists, so creating it needs no lock against the poll thread.
  avahi_threaded_poll_start(state_->poll);
  *line = "mDNS: announcing through avahi-daemon";
  return true;
}

}  // namespace kvserve
