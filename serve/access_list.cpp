#include "serve/access_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace kvserve {

namespace {

bool BitsMatch(const uint8_t* a, const uint8_t* b, int bits) {
  int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
  int rest = bits % 8;
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool HostBitsClear(const Network& network) {
  int total = network.ipv6 ? 128 : 32;
  for (int bit = network.prefix; bit < total; ++bit)
    if (network.address[bit / 8] & (0x80 >> (bit % 8))) return false;
  return true;
}

// ::ffff:A.B.C.D, read byte by byte: the address bytes carry no alignment.
bool IsV4Mapped(const uint8_t* address) {
  static const uint8_t PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address, PREFIX, sizeof PREFIX) == 0;
}

}  // namespace

bool ParseNetwork(const std::string& text, Network* out, std::string* why) {
  Network network;
  std::string address = text;
  std::string prefix;
  size_t slash = text.find('/');
  if (slash != std::string::npos) {
    address = text.substr(0, slash);
    prefix = text.substr(slash + 1);
  }
  if (inet_pton(AF_INET, address.c_str(), network.address.data()) == 1) {
    network.ipv6 = false;
  } else if (inet_pton(AF_INET6, address.c_str(), network.address.data()) == 1) {
    network.ipv6 = true;
  } else {
    *why = "'" + text + "' is not an IPv4 or IPv6 network (A.B.C.D/N)";
    return false;
  }
  int total = network.ipv6 ? 128 : 32;
  network.prefix = total;
  if (slash != std::string::npos) {
    if (prefix.empty() || prefix.size() > 3 ||
        prefix.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(prefix) > total) {
      *why = "'" + text + "': the prefix length must be 0 to " + std::to_string(total);
      return false;
    }
    network.prefix = std::stoi(prefix);
  }
  // A v4-mapped network (::ffff:A.B.C.D/N) is the IPv4 network it maps:
  // peers are compared as IPv4 whichever way they reached the socket.
  if (network.ipv6 && network.prefix >= 96 && IsV4Mapped(network.address.data())) {
    std::memmove(network.address.data(), network.address.data() + 12, 4);
    std::fill(network.address.begin() + 4, network.address.end(), 0);
    network.ipv6 = false;
    network.prefix -= 96;
  }
  if (!HostBitsClear(network)) {
    *why = "'" + text + "' has bits set after its prefix; write the network's own address";
    return false;
  }
  *out = network;
  return true;
}

bool ParseNetworkList(const std::string& text, std::vector<Network>* out, std::string* why) {
  std::vector<Network> networks;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    Network network;
    if (!ParseNetwork(text.substr(start, comma - start), &network, why)) return false;
    networks.push_back(network);
    start = comma + 1;
  }
  *out = std::move(networks);
  return true;
}

std::vector<Network> LoopbackNetworks() {
  std::string unused;
  std::vector<Network> networks;
  ParseNetworkList("127.0.0.0/8,::1", &networks, &unused);
  return networks;
}

bool Allowed(const std::vector<Network>& networks, const sockaddr* address) {
  uint8_t bytes[16] = {};
  bool ipv6 = false;
  if (address->sa_family == AF_INET) {
    std::memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(in6)) {
      std::memcpy(bytes, in6->s6_addr + 12, 4);
    } else {
      std::memcpy(bytes, in6->s6_addr, 16);
      ipv6 = true;
    }
  } else {
    return false;
  }
  for (const Network& network : networks)
    if (network.ipv6 == ipv6 && BitsMatch(network.address.data(), bytes, network.prefix))
      return true;
  return false;
}

bool ResolveAllowed(const std::string& listen, const std::string* allow,
                    std::vector<Network>* out, std::string* why) {
  Network address;
  if (!ParseNetwork(listen, &address, why)) {
    *why = "--listen " + listen + ": not an IP address";
    return false;
  }
  if (allow) {
    if (!ParseNetworkList(*allow, out, why)) {
      *why = "--allow: " + *why;
      return false;
    }
    return true;
  }
  sockaddr_storage storage{};
  if (address.ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    std::memcpy(in6->sin6_addr.s6_addr, address.address.data(), 16);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address.address.data(), 4);
  }
  *out = LoopbackNetworks();
  if (Allowed(*out, reinterpret_cast<sockaddr*>(&storage))) return true;
  *why = "listening on " + listen + " lets other hosts connect: name the networks that may with --allow CIDR,...";
  return false;
}

std::string PeerText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "unknown peer";
}

}  // namespace kvserve
