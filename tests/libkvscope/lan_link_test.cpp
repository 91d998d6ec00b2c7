// The layer's UDP link takes datagrams only from the instrument: its
// address and the port requests go to, or the one other port it first
// answered from. Once the instrument has answered, a stranger on the same
// address (another program's instrument whose late datagram reaches a port
// this link was just given) is not heard.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "libkvscope/lan_link.h"

namespace {

using namespace std::chrono_literals;

// A UDP socket on 127.0.0.1 at a port of the system's choosing.
class Peer {
 public:
  Peer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof address_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &n);
    timeval wait{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Peer() { close(fd_); }
  uint16_t port() const { return ntohs(address_.sin_port); }
  // Waits for a request; where it came from.
  sockaddr_in Receive() {
    char b[64];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    EXPECT_GT(recvfrom(fd_, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &n), 0);
    return from;
  }
  void Send(const sockaddr_in& to, char byte) {
    sendto(fd_, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
  sockaddr_in address_{};
};

// What the link receives of one exchange: a request to the instrument, then
// datagrams from the peers named, in order.
std::string Exchange(kvlayer::DatagramLink& link, Peer& instrument, std::initializer_list<Peer*> senders,
                     const char* letters) {
  EXPECT_TRUE(link.Begin());
  uint8_t request = 0x06;
  EXPECT_TRUE(link.Send(&request, 1));
  sockaddr_in from = instrument.Receive();
  const char* letter = letters;
  for (Peer* sender : senders) sender->Send(from, *letter++);
  std::string heard;
  uint8_t datagram[kvlayer::LAN_DATAGRAM_BYTES];
  while (link.Receive(datagram, 200ms) == 1) heard += static_cast<char>(datagram[0]);
  return heard;
}

TEST(UdpLink, HearsOnlyTheInstrumentsPort) {
  Peer instrument, stranger;
  std::string detail;
  auto link = kvlayer::OpenUdpLink("127.0.0.1", instrument.port(), &detail);
  ASSERT_TRUE(link) << detail;
  EXPECT_EQ(Exchange(*link, instrument, {&instrument}, "I"), "I");
  EXPECT_EQ(Exchange(*link, instrument, {&stranger, &instrument}, "SI"), "I");
  // Its forks too, though they have not heard the instrument yet.
  auto lane = link->Fork();
  ASSERT_TRUE(lane);
  EXPECT_EQ(Exchange(*lane, instrument, {&stranger, &instrument}, "SI"), "I");
}

TEST(UdpLink, AnInstrumentAnsweringFromAnotherPortKeepsToIt) {
  Peer instrument, answering, stranger;
  std::string detail;
  auto link = kvlayer::OpenUdpLink("127.0.0.1", instrument.port(), &detail);
  ASSERT_TRUE(link) << detail;
  EXPECT_EQ(Exchange(*link, instrument, {&answering}, "A"), "A");
  EXPECT_EQ(Exchange(*link, instrument, {&stranger, &answering}, "SA"), "A");
  auto lane = link->Fork();
  ASSERT_TRUE(lane);
  EXPECT_EQ(Exchange(*lane, instrument, {&stranger, &answering}, "SA"), "A");
}

}  // namespace
