// The WinSock stand-ins: start-up count, UDP sockets, receive rules, addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/fault.h"
#include "platform/observe.h"
#include "platform/win32.h"
#include "platform/winsock.h"
#include "tests/support/udp_peer.h"

namespace {

using namespace kvplat;

std::vector<uint8_t> BytesOf(uint32_t network_order) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &network_order, 4);
  return bytes;
}

TEST(WinsockStartup, CountsStartupsAndRefusesOldVersions) {
  int base = observe::StartupCount();
  WSADATA data{};
  EXPECT_EQ(WSAStartup(0x0202, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  EXPECT_EQ(WSAStartup(0x0101, &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(observe::StartupCount(), base + 1);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(observe::StartupCount(), base);
  if (base == 0) {
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  }
}

TEST(WinsockStartup, InjectedFailureCountsNothing) {
  int base = observe::StartupCount();
  fault::FailNextStartups(1);
  WSADATA data{};
  EXPECT_NE(WSAStartup(0x0202, &data), 0);
  EXPECT_EQ(observe::StartupCount(), base);
}

TEST(WinsockSocket, NeedsStartupAndOnlyMakesUdpSockets) {
  ASSERT_EQ(observe::StartupCount(), 0);
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA data{};
  ASSERT_EQ(WSAStartup(0x0202, &data), 0);
  EXPECT_EQ(socket(AF_INET + 1, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM + 1, IPPROTO_UDP), INVALID_SOCKET);
  fault::FailNextSockets(1);
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_NE(s, 0u) << "0 stands for no socket";
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(closesocket(0), SOCKET_ERROR);
  WSACleanup();
}

TEST(WinsockAddress, ParsesDottedTextIntoNetworkOrder) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{"192.168.1.100", {0xC0, 0xA8, 0x01, 0x64}},
                        Case{"127.0.0.1", {0x7F, 0x00, 0x00, 0x01}},
                        Case{"not an address", {0xFF, 0xFF, 0xFF, 0xFF}},
                        Case{"", {0xFF, 0xFF, 0xFF, 0xFF}},
                        Case{"300.1.1.1", {0xFF, 0xFF, 0xFF, 0xFF}}}) {
    EXPECT_EQ(BytesOf(inet_addr(c.text)), c.bytes) << c.text;
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  uint16_t port = htons(5000);
  uint8_t port_bytes[2];
  std::memcpy(port_bytes, &port, 2);
  EXPECT_EQ(port_bytes[0], 0x13);
  EXPECT_EQ(port_bytes[1], 0x88);
  EXPECT_EQ(ntohs(port), 5000);
}

// A started, non-blocking socket whose peer knows its address.
class WinsockDatagram : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s_, INVALID_SOCKET);
    kvplat::u_long on = 1;
    ASSERT_EQ(ioctlsocket(s_, FIONBIO, &on), 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(peer_.port());
    to_.sin_addr.s_addr = inet_addr("127.0.0.1");
    const char hello[] = {1, 2, 3};
    ASSERT_EQ(sendto(s_, hello, 3, 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_), 3);
    ASSERT_EQ(peer_.Datagrams().size(), 1u);
  }
  void TearDown() override {
    closesocket(s_);
    WSACleanup();
  }

  // One receive attempt, waiting (bounded) for a datagram to be queued first.
  int Receive(int length, sockaddr_in* from) {
    int from_length = sizeof *from;
    int n = SOCKET_ERROR;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      n = recvfrom(s_, buffer_, length, 0, reinterpret_cast<sockaddr*>(from), &from_length);
      if (n != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) break;
      Sleep(1);
    }
    return n;
  }

  kvtest::UdpPeer peer_;
  SOCKET s_ = INVALID_SOCKET;
  sockaddr_in to_{};
  char buffer_[1024];
};

TEST_F(WinsockDatagram, EmptyQueueDoesNotBlock) {
  char byte;
  EXPECT_EQ(recvfrom(s_, &byte, 1, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockDatagram, ReceivesWholeDatagramsWithTheirSender) {
  peer_.Send(std::vector<uint8_t>(512, 0xAB));
  sockaddr_in from{};
  EXPECT_EQ(Receive(512, &from), 512);
  EXPECT_EQ(from.sin_family, AF_INET);
  EXPECT_EQ(from.sin_port, htons(peer_.port()));
  EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
  peer_.Send({});
  EXPECT_EQ(Receive(512, &from), 0) << "an empty datagram reads as 0 bytes";
}

TEST_F(WinsockDatagram, OverlongDatagramIsConsumedAndRefused) {
  peer_.Send(std::vector<uint8_t>(513, 0xCD));
  peer_.Send({0x42});
  sockaddr_in from{};
  EXPECT_EQ(Receive(512, &from), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(Receive(512, &from), 1) << "the next datagram follows";
  EXPECT_EQ(buffer_[0], 0x42);
}

TEST_F(WinsockDatagram, ReceiveBufferIsGrantedAsAsked) {
  int asked = 4 * 1024 * 1024;
  ASSERT_EQ(setsockopt(s_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&asked),
                       sizeof asked), 0);
  int granted = 0;
  int length = sizeof granted;
  ASSERT_EQ(getsockopt(s_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length), 0);
  EXPECT_EQ(granted, asked);
}

}  // namespace
