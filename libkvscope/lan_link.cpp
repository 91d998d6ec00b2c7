#include "libkvscope/lan_link.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <cstring>

#include "hostio/hostio.h"

namespace kvlayer {
namespace {

// The few calls in which WinSock and POSIX sockets differ.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
Socket OpenSocket() {
  Socket s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  u_long non_blocking = 1;
  if (s != NO_SOCKET) ioctlsocket(s, FIONBIO, &non_blocking);
  return s;
}
// Nothing waiting (or a signal) rather than a failure.
bool NothingYet() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool Oversized() { return WSAGetLastError() == WSAEMSGSIZE; }
bool WaitReadable(Socket s, LanClock::duration left) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  WSAPOLLFD fd{s, POLLRDNORM, 0};
  return WSAPoll(&fd, 1, static_cast<INT>(std::max<long long>(ms, 1))) >= 0;
}
std::string SocketFailure() { return "cannot open a UDP socket (WinSock error " + std::to_string(WSAGetLastError()) + ")"; }
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
void CloseSocket(Socket s) { close(s); }
Socket OpenSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP); }
bool NothingYet() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
bool Oversized() { return false; }  // recvfrom reports the whole size with MSG_TRUNC
bool WaitReadable(Socket s, LanClock::duration left) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  pollfd fd{s, POLLIN, 0};
  return ppoll(&fd, 1, &timeout, nullptr) >= 0 || errno == EINTR;
}
std::string SocketFailure() { return kvhost::SystemReason("cannot open a UDP socket", errno); }
#endif

#ifdef MSG_TRUNC
constexpr int RECEIVE_FLAGS = MSG_TRUNC;
#else
constexpr int RECEIVE_FLAGS = 0;
#endif

// A whole read may be in flight while the caller is descheduled.
constexpr int RECEIVE_BUFFER_BYTES = 4 * 1024 * 1024;
// Larger datagrams are cut to this; their size still tells them apart.
constexpr int LARGEST_DATAGRAM = 2048;

// Where the instrument answers from, shared by a link and its forks: the
// port requests go to, or else the one other port of its address that it
// first answered from. Each exchange's socket takes a port the system may
// just have freed from another program, whose instrument's late datagrams
// then arrive there from a port of their own.
struct ReplySource {
  bool from_peer_port = false;
  uint16_t other_port = 0;  // network order; 0 while unknown

  bool Accepts(uint16_t port, uint16_t peer_port) {
    if (port == peer_port) return from_peer_port = true;
    if (from_peer_port || (other_port != 0 && other_port != port)) return false;
    other_port = port;
    return true;
  }
};

class UdpLink final : public DatagramLink {
 public:
  UdpLink(const sockaddr_in& peer, std::shared_ptr<ReplySource> source)
      : peer_(peer), source_(std::move(source)) {}
  ~UdpLink() override { Close(); }

  bool Begin() override {
    Close();
    socket_ = OpenSocket();
    if (socket_ == NO_SOCKET) return false;
    int size = RECEIVE_BUFFER_BYTES;
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    return true;
  }

  std::unique_ptr<DatagramLink> Fork() override {
    auto link = std::make_unique<UdpLink>(peer_, source_);
    return link->Begin() ? std::move(link) : nullptr;
  }

  bool Send(const uint8_t* bytes, size_t size) override {
    if (socket_ == NO_SOCKET) return false;
    auto sent = sendto(socket_, reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0,
                       reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    return sent == static_cast<decltype(sent)>(size);
  }

  long Receive(uint8_t* buffer, LanClock::duration wait) override {
    if (socket_ == NO_SOCKET) return -1;
    auto deadline = LanClock::now() + wait;
    for (;;) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      long got = static_cast<long>(recvfrom(socket_, datagram_, LARGEST_DATAGRAM, RECEIVE_FLAGS,
                                            reinterpret_cast<sockaddr*>(&from), &from_length));
      if (got < 0 && Oversized()) got = LARGEST_DATAGRAM + 1;
      if (got >= 0) {
        if (from.sin_addr.s_addr != peer_.sin_addr.s_addr || !source_->Accepts(from.sin_port, peer_.sin_port)) {
          continue;  // not the instrument
        }
        std::memcpy(buffer, datagram_, std::min<size_t>(static_cast<size_t>(got), LAN_DATAGRAM_BYTES));
        return got;
      }
      if (!NothingYet()) return -1;
      auto left = deadline - LanClock::now();
      if (left <= LanClock::duration::zero() || !WaitReadable(socket_, left)) return -1;
    }
  }

 private:
  void Close() {
    if (socket_ != NO_SOCKET) CloseSocket(socket_);
    socket_ = NO_SOCKET;
  }

  sockaddr_in peer_;
  std::shared_ptr<ReplySource> source_;
  Socket socket_ = NO_SOCKET;
  char datagram_[LARGEST_DATAGRAM];
};

}  // namespace

std::unique_ptr<DatagramLink> OpenUdpLink(const std::string& dotted, uint16_t port,
                                          std::string* detail) {
  if (!kvhost::StartNetwork()) {
    *detail = "the system's sockets did not start";
    return nullptr;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  if (inet_pton(AF_INET, dotted.c_str(), &peer.sin_addr) != 1) {
    *detail = "'" + dotted + "' is not an IPv4 address";
    return nullptr;
  }
  auto link = std::make_unique<UdpLink>(peer, std::make_shared<ReplySource>());
  if (!link->Begin()) {
    *detail = SocketFailure();
    return nullptr;
  }
  return link;
}

}  // namespace kvlayer
