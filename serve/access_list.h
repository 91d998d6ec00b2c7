// Which peers may connect: a list of networks in CIDR form
// ("192.168.1.0/24", "10.0.0.7", "fd00::/8"), IPv4 and IPv6.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;

namespace kvserve {

struct Network {
  bool ipv6 = false;
  std::array<uint8_t, 16> address{};  // IPv4 in the first four bytes
  int prefix = 0;                      // leading bits that must match
};

// Parses "A.B.C.D[/N]" or "IPV6[/N]" (no host names). A bare address is a
// network of that one host. False with *why on anything else, including
// host bits set below the prefix ("10.0.0.7/8": a typing error that would
// let a whole network in).
bool ParseNetwork(const std::string& text, Network* out, std::string* why);

// A comma-separated list of networks; false with *why naming the bad entry.
bool ParseNetworkList(const std::string& text, std::vector<Network>* out, std::string* why);

// The loopback networks, 127.0.0.0/8 and ::1.
std::vector<Network> LoopbackNetworks();

// True when the peer `address` (AF_INET or AF_INET6, an IPv4-mapped IPv6
// address counts as IPv4) lies in one of `networks`.
bool Allowed(const std::vector<Network>& networks, const sockaddr* address);

// The networks a server listening on `listen` admits: those of `allow`
// (comma-separated CIDR) when given; without it the loopback networks, and
// only while `listen` is a loopback address itself, so a server reachable
// from other hosts is never opened to all of them by default. False with
// *why otherwise.
bool ResolveAllowed(const std::string& listen, const std::string* allow,
                    std::vector<Network>* out, std::string* why);

// "127.0.0.1:5025" or "[::1]:5025" for the log.
std::string PeerText(const sockaddr* address);

}  // namespace kvserve
