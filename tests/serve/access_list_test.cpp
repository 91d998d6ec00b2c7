#include "serve/access_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvserve {
namespace {

sockaddr_storage Peer(const char* text) {
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, text, &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text, &in6->sin6_addr), 1) << text;
    in6->sin6_family = AF_INET6;
  }
  return storage;
}

TEST(AccessList, PeersInsideTheNetworksOnly) {
  struct Case {
    const char* allow;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.1/32", "127.0.0.2", false},
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.77", false},
      {"10.0.0.0/8,192.168.1.0/24", "10.200.3.4", true},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.1", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"192.168.1.0/24", "::ffff:192.168.1.9", true},  // IPv4-mapped counts as IPv4
      {"192.168.1.0/24", "fe80::1", false},
      {"::ffff:127.0.0.1/128", "::ffff:127.0.0.1", true},  // a v4-mapped network is IPv4
      {"::ffff:127.0.0.1/128", "127.0.0.1", true},
      {"::ffff:127.0.0.1/128", "127.0.0.2", false},
      {"::ffff:10.0.0.0/104", "10.9.8.7", true},
      {"::ffff:10.0.0.0/104", "11.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    std::vector<Network> networks;
    std::string why;
    ASSERT_TRUE(ParseNetworkList(c.allow, &networks, &why)) << c.allow << ": " << why;
    sockaddr_storage peer = Peer(c.peer);
    EXPECT_EQ(Allowed(networks, reinterpret_cast<sockaddr*>(&peer)), c.allowed)
        << c.peer << " against " << c.allow;
  }
}

TEST(AccessList, RejectsWhatIsNotANetwork) {
  for (const char* bad : {"", "localhost", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x",
                          "10.0.0.7/8", "fd00::1/8", "::/129", "1.2.3", "10.0.0.0/8,",
                          "10.0.0.0/8,,10.1.0.0/16", "10.0.0.0/-1"}) {
    std::vector<Network> networks;
    std::string why;
    EXPECT_FALSE(ParseNetworkList(bad, &networks, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(AccessList, LoopbackCoversTheWholeLoopbackNetworkAndNothingElse) {
  std::vector<Network> loopback = LoopbackNetworks();
  for (const char* peer : {"127.0.0.1", "127.0.0.2", "::1"}) {
    sockaddr_storage address = Peer(peer);
    EXPECT_TRUE(Allowed(loopback, reinterpret_cast<sockaddr*>(&address))) << peer;
  }
  for (const char* peer : {"10.0.0.1", "::2", "128.0.0.1"}) {
    sockaddr_storage address = Peer(peer);
    EXPECT_FALSE(Allowed(loopback, reinterpret_cast<sockaddr*>(&address))) << peer;
  }
}

TEST(AccessList, AnAddressOtherHostsReachNeedsAnExplicitList) {
  struct Case {
    const char* listen;
    const char* allow;  // null: --allow not given
    bool ok;
    const char* admitted;  // a peer the result lets in
  };
  const Case cases[] = {
      {"127.0.0.1", nullptr, true, "127.0.0.5"},
      {"::1", nullptr, true, "::1"},
      {"127.0.0.1", "127.0.0.1", true, "127.0.0.1"},
      {"0.0.0.0", nullptr, false, nullptr},
      {"::", nullptr, false, nullptr},
      {"192.168.1.5", nullptr, false, nullptr},
      {"0.0.0.0", "192.168.1.0/24", true, "192.168.1.9"},
      {"0.0.0.0", "192.168.1.0/33", false, nullptr},
      {"localhost", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    std::string allow = c.allow ? c.allow : "";
    std::vector<Network> networks;
    std::string why;
    EXPECT_EQ(ResolveAllowed(c.listen, c.allow ? &allow : nullptr, &networks, &why), c.ok)
        << c.listen << " " << allow << ": " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.listen;
      continue;
    }
    sockaddr_storage peer = Peer(c.admitted);
    EXPECT_TRUE(Allowed(networks, reinterpret_cast<sockaddr*>(&peer))) << c.listen;
  }
  std::vector<Network> networks;
  std::string why, only = "127.0.0.1";
  ASSERT_TRUE(ResolveAllowed("127.0.0.1", &only, &networks, &why));
  sockaddr_storage other = Peer("127.0.0.2");
  EXPECT_FALSE(Allowed(networks, reinterpret_cast<sockaddr*>(&other)))
      << "an explicit list replaces the loopback default";
}

TEST(AccessList, PeerTextNamesAddressAndPort) {
  sockaddr_storage v4 = Peer("127.0.0.2");
  reinterpret_cast<sockaddr_in*>(&v4)->sin_port = htons(40000);
  EXPECT_EQ(PeerText(reinterpret_cast<sockaddr*>(&v4)), "127.0.0.2:40000");
  sockaddr_storage v6 = Peer("::1");
  reinterpret_cast<sockaddr_in6*>(&v6)->sin6_port = htons(5025);
  EXPECT_EQ(PeerText(reinterpret_cast<sockaddr*>(&v6)), "[::1]:5025");
}

}  // namespace
}  // namespace kvserve
