// Connection slots: opening, closing, start-up balance and refused indexes.
#include <dirent.h>
#include <fcntl.h>

#include "platform/fault.h"
#include "tests/lan/lan_fixture.h"

namespace {

using kvtest::LanTest;
using kvtest::Lines;
using kvlan::ConnectionSlot;

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

struct StoredPeer {
  int16_t family;
  uint16_t port;
  uint32_t address;
  bool operator==(const StoredPeer&) const = default;
};

StoredPeer Stored(uint32_t index) {
  const kvplat::sockaddr_in& peer = ConnectionSlot(index)->PeerAddress;
  return {peer.sin_family, peer.sin_port, peer.sin_addr.s_addr};
}

TEST(LanSlots, InitSocketStoresWhatInitStoresForTheSameText) {
  const uint16_t octets[4] = {192, 168, 1, 100};
  ASSERT_EQ(dsoLANInitSocket(3, octets, 5000), 1u);
  ASSERT_EQ(dsoLANInit(4, "192.168.1.100", 5000), 1u);
  StoredPeer expected{kvplat::AF_INET, kvplat::htons(5000), kvplat::inet_addr("192.168.1.100")};
  EXPECT_EQ(Stored(3), expected);
  EXPECT_EQ(Stored(4), expected);
  const auto* port = reinterpret_cast<const uint8_t*>(&ConnectionSlot(3)->PeerAddress.sin_port);
  EXPECT_EQ(port[0], 0x13) << "network byte order";
  EXPECT_EQ(port[1], 0x88);
  dsoLANClose(3);
  dsoLANClose(4);
}

TEST(LanSlots, InitSocketRefusesOctetsAboveByteRangeAndLeavesSlotAlone) {
  int base = kvplat::observe::StartupCount();
  ASSERT_EQ(dsoLANInit(2, "127.0.0.1", 7000), 1u);
  StoredPeer before = Stored(2);
  kvplat::SOCKET socket = ConnectionSlot(2)->SocketHandle;
  const uint16_t too_big[4] = {127, 0, 256, 1};
  EXPECT_EQ(dsoLANInitSocket(2, too_big, 9000), 0u);
  EXPECT_EQ(dsoLANInitSocket(2, nullptr, 9000), 0u);
  EXPECT_EQ(dsoLANInit(2, nullptr, 9000), 0u);
  EXPECT_EQ(Stored(2), before);
  EXPECT_EQ(ConnectionSlot(2)->SocketHandle, socket);
  EXPECT_EQ(kvplat::observe::StartupCount(), base + 1);
  dsoLANClose(2);
}

TEST(LanSlots, CloseOfANeverOpenedSlotTouchesNothing) {
  int base = kvplat::observe::StartupCount();
  ASSERT_EQ(dsoLANInit(1, "127.0.0.1", 7000), 1u);
  EXPECT_EQ(dsoLANClose(5), 1u);
  EXPECT_EQ(kvplat::observe::StartupCount(), base + 1) << "no WSACleanup for slot 5";
  EXPECT_NE(ConnectionSlot(1)->SocketHandle, 0u);
  EXPECT_EQ(dsoLANClose(1), 1u);
  EXPECT_EQ(ConnectionSlot(1)->SocketHandle, 0u);
  EXPECT_EQ(kvplat::observe::StartupCount(), base);
}

TEST(LanSlots, ReopeningAnOpenSlotClosesItsEarlierSocket) {
  int base = kvplat::observe::StartupCount();
  ASSERT_EQ(dsoLANInit(6, "127.0.0.1", 7000), 1u);
  int descriptors = OpenDescriptors();
  ASSERT_EQ(dsoLANInit(6, "127.0.0.1", 7001), 1u);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "earlier socket leaked";
  EXPECT_EQ(kvplat::observe::StartupCount(), base + 1);
  EXPECT_EQ(Stored(6).port, kvplat::htons(7001));
  dsoLANClose(6);
  EXPECT_EQ(kvplat::observe::StartupCount(), base);
}

TEST(LanSlots, StartupFailureLeavesSlotUnchanged) {
  int base = kvplat::observe::StartupCount();
  ASSERT_EQ(dsoLANInit(7, "127.0.0.1", 7000), 1u);
  kvplat::SOCKET socket = ConnectionSlot(7)->SocketHandle;
  kvplat::fault::FailNextStartups(1);
  EXPECT_EQ(dsoLANInit(7, "127.0.0.2", 8000), 0u);
  EXPECT_EQ(ConnectionSlot(7)->SocketHandle, socket);
  EXPECT_EQ(Stored(7).port, kvplat::htons(7000));
  EXPECT_EQ(kvplat::observe::StartupCount(), base + 1);
  dsoLANClose(7);
}

TEST(LanSlots, SocketFailureFailsTheSlotUntilCloseBalancesIt) {
  int base = kvplat::observe::StartupCount();
  kvplat::fault::FailNextSockets(1);
  EXPECT_EQ(dsoLANInit(8, "127.0.0.1", 7000), 0u);
  EXPECT_EQ(ConnectionSlot(8)->SocketHandle, kvplat::INVALID_SOCKET);
  EXPECT_EQ(kvplat::observe::StartupCount(), base + 1) << "the start-up stays counted";
  EXPECT_EQ(dsoLANOpenConnet(8, 2), 0u) << "a failed slot cannot send";
  EXPECT_EQ(dsoLANClose(8), 1u);
  EXPECT_EQ(ConnectionSlot(8)->SocketHandle, 0u);
  EXPECT_EQ(kvplat::observe::StartupCount(), base);
}

TEST(LanSlots, IndexesOutsideTheTableAreRefusedAndLowSixteenBitsCount) {
  int base = kvplat::observe::StartupCount();
  const uint16_t octets[4] = {127, 0, 0, 1};
  for (uint32_t index : {32u, 33u, 0xFFFFu}) {
    EXPECT_EQ(dsoLANInit(index, "127.0.0.1", 7000), 0u) << index;
    EXPECT_EQ(dsoLANInitSocket(index, octets, 7000), 0u) << index;
    EXPECT_EQ(dsoLANClose(index), 0u) << index;
    EXPECT_EQ(dsoLANOpenConnet(index, 2), 0u) << index;
    EXPECT_EQ(ConnectionSlot(index), nullptr);
  }
  EXPECT_EQ(kvplat::observe::StartupCount(), base);
  ASSERT_EQ(dsoLANInit(0x10009, "127.0.0.1", 7000), 1u);
  EXPECT_NE(ConnectionSlot(9)->SocketHandle, 0u) << "0x10009 is slot 9";
  dsoLANClose(9);
}

TEST(LanSlots, TextThatIsNotAnAddressOpensButCannotSend) {
  ASSERT_EQ(dsoLANInit(10, "no.such.host", 7000), 1u);
  EXPECT_EQ(Stored(10).address, kvplat::INADDR_NONE);
  EXPECT_EQ(dsoLANOpenConnet(10, 0), 0u);
  dsoLANClose(10);
}

TEST(LanSlots, ClosedSlotCannotSend) { EXPECT_EQ(dsoLANOpenConnet(11, 0), 0u); }

TEST(LanSlots, OpenAsksForTheLargeReceiveBuffer) {
  ASSERT_EQ(dsoLANInit(12, "127.0.0.1", 7000), 1u);
  int granted = 0;
  int length = sizeof granted;
  ASSERT_EQ(kvplat::getsockopt(ConnectionSlot(12)->SocketHandle, kvplat::SOL_SOCKET,
                               kvplat::SO_RCVBUF, reinterpret_cast<char*>(&granted), &length),
            0);
  EXPECT_EQ(granted, kvlan::RECEIVE_BUFFER_SIZE);
  int flags = fcntl(static_cast<int>(ConnectionSlot(12)->SocketHandle), F_GETFL);
  EXPECT_NE(flags & O_NONBLOCK, 0) << "non-blocking";
  dsoLANClose(12);
}

using OpenConnet = LanTest;

TEST_F(OpenConnet, SendsThePreludeThenTheModeRequest) {
  struct Case {
    uint16_t mode;
    const char* request;
  };
  for (const Case& c : {Case{0, "22 00"}, Case{1, "22 00"}, Case{2, "21 00"}, Case{3, "28 00"},
                        Case{4, "22 00"}, Case{0xFFFF, "22 00"}}) {
    peer_.Clear();
    EXPECT_EQ(dsoLANOpenConnet(0, c.mode), 1u);
    EXPECT_EQ(peer_.Log(), (Lines{"27", c.request})) << "mode " << c.mode;
  }
}

TEST_F(OpenConnet, SlotsDoNotShareTheirPeers) {
  kvtest::UdpPeer other;
  ASSERT_EQ(dsoLANInit(1, "127.0.0.1", other.port()), 1u);
  EXPECT_EQ(dsoLANOpenConnet(1, 2), 1u);
  EXPECT_EQ(other.Log(), (Lines{"27", "21 00"}));
  EXPECT_TRUE(peer_.Log().empty());
}

}  // namespace
