// WinSock stand-ins of the POSIX platform: UDP over IPv4 on POSIX sockets.
#include "platform/winsock.h"

#include "platform/fault.h"
#include "platform/observe.h"

// WinSock numbering, taken before the system headers below reuse these
// names as macros with their own values.
namespace kvplat {
namespace {
constexpr int WS_AF_INET = AF_INET;
constexpr int WS_SOCK_DGRAM = SOCK_DGRAM;
constexpr int WS_IPPROTO_UDP = IPPROTO_UDP;
constexpr int WS_SOL_SOCKET = SOL_SOCKET;
constexpr int WS_SO_RCVBUF = SO_RCVBUF;
constexpr long WS_FIONBIO = FIONBIO;
constexpr uint32_t WS_INADDR_NONE = INADDR_NONE;
constexpr int WSAEFAULT = 10014;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAENETDOWN = 10050;
}  // namespace
}  // namespace kvplat

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kvplat {
namespace {

constexpr uint16_t OFFERED_VERSION = 0x0202;

std::atomic<int> g_startups{0};
thread_local int g_last_error = 0;

int Fail(int error) {
  g_last_error = error;
  return SOCKET_ERROR;
}

SOCKET FailSocket(int error) {
  g_last_error = error;
  return INVALID_SOCKET;
}

// The descriptor behind a SOCKET, or -1 when it cannot be one.
int Descriptor(SOCKET s) {
  if (s == 0 || s > static_cast<SOCKET>(INT_MAX)) return -1;
  return static_cast<int>(s);
}

int ErrorFromErrno(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return WSAEWOULDBLOCK;
    case EBADF:
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    default:
      return WSAENETDOWN;
  }
}

::sockaddr_in ToPosix(const sockaddr_in& address) {
  ::sockaddr_in posix{};
  posix.sin_family = AF_INET;
  posix.sin_port = address.sin_port;
  posix.sin_addr.s_addr = address.sin_addr.s_addr;
  return posix;
}

sockaddr_in FromPosix(const ::sockaddr_in& posix) {
  sockaddr_in address{};
  address.sin_family = WS_AF_INET;
  address.sin_port = posix.sin_port;
  address.sin_addr.s_addr = posix.sin_addr.s_addr;
  return address;
}

}  // namespace

namespace observe {
int StartupCount() { return g_startups; }
}  // namespace observe

int WSAStartup(uint16_t version, WSADATA* data) {
  if (fault::TakeStartupFailure()) return WSASYSNOTREADY;
  if ((version & 0xFF) < 2) return WSAVERNOTSUPPORTED;
  if (data != nullptr) {
    data->wVersion = OFFERED_VERSION;
    data->wHighVersion = OFFERED_VERSION;
  }
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  while (n > 0) {
    if (g_startups.compare_exchange_weak(n, n - 1)) return 0;
  }
  return Fail(WSANOTINITIALISED);
}

int WSAGetLastError() { return g_last_error; }

SOCKET socket(int af, int type, int protocol) {
  if (g_startups.load() == 0) return FailSocket(WSANOTINITIALISED);
  if (af != WS_AF_INET) return FailSocket(WSAEAFNOSUPPORT);
  if (type != WS_SOCK_DGRAM || (protocol != WS_IPPROTO_UDP && protocol != 0)) {
    return FailSocket(WSAEINVAL);
  }
  if (fault::TakeSocketFailure()) return FailSocket(WSAENETDOWN);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return FailSocket(ErrorFromErrno(errno));
  if (fd == 0) {
    // 0 means "no socket" to our callers, so a socket never gets that value.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    if (moved < 0) return FailSocket(ErrorFromErrno(errno));
    fd = moved;
  }
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  int fd = Descriptor(s);
  if (fd < 0) return Fail(WSAENOTSOCK);
  return ::close(fd) == 0 ? 0 : Fail(ErrorFromErrno(errno));
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  int fd = Descriptor(s);
  if (fd < 0) return Fail(WSAENOTSOCK);
  if (cmd != WS_FIONBIO || argp == nullptr) return Fail(WSAEINVAL);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(ErrorFromErrno(errno));
  flags = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : Fail(ErrorFromErrno(errno));
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  int fd = Descriptor(s);
  if (fd < 0) return Fail(WSAENOTSOCK);
  if (level != WS_SOL_SOCKET || name != WS_SO_RCVBUF) return Fail(WSAENOPROTOOPT);
  if (value == nullptr || length < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
  int size = 0;
  std::memcpy(&size, value, sizeof size);
  // The forced form passes the system cap; it needs privileges, so the
  // ordinary form (capped) is the fallback.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0) return 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0) return 0;
  return Fail(ErrorFromErrno(errno));
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  int fd = Descriptor(s);
  if (fd < 0) return Fail(WSAENOTSOCK);
  if (level != WS_SOL_SOCKET || name != WS_SO_RCVBUF) return Fail(WSAENOPROTOOPT);
  if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(int))) {
    return Fail(WSAEFAULT);
  }
  int size = 0;
  socklen_t size_length = sizeof size;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &size_length) != 0) {
    return Fail(ErrorFromErrno(errno));
  }
  size /= 2;  // the system reports twice the size asked for (its bookkeeping share)
  std::memcpy(value, &size, sizeof size);
  *length = sizeof size;
  return 0;
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to,
           int to_length) {
  int fd = Descriptor(s);
  if (fd < 0) return Fail(WSAENOTSOCK);
  if (flags != 0 || length < 0) return Fail(WSAEINVAL);
  if (to == nullptr || to_length < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
  sockaddr_in address;
  std::memcpy(&address, to, sizeof address);
  if (address.sin_family != WS_AF_INET) return Fail(WSAEAFNOSUPPORT);
  ::sockaddr_in posix = ToPosix(address);
  ssize_t sent = ::sendto(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL,
                          reinterpret_cast<const ::sockaddr*>(&posix), sizeof posix);
  if (sent < 0) return Fail(ErrorFromErrno(errno));
  if (observe::Observer* observer = observe::CurrentObserver()) {
    observer->Sent(address.sin_addr.s_addr, ntohs(address.sin_port),
                   reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(sent));
  }
  return static_cast<int>(sent);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length) {
  int fd = Descriptor(s);
  if (fd < 0) return Fail(WSAENOTSOCK);
  if (flags != 0 || length < 0) return Fail(WSAEINVAL);
  if (from != nullptr &&
      (from_length == nullptr || *from_length < static_cast<int>(sizeof(sockaddr_in)))) {
    return Fail(WSAEFAULT);
  }
  ::sockaddr_in posix{};
  socklen_t posix_length = sizeof posix;
  // MSG_TRUNC makes the system report the datagram's whole length, so an
  // over-long one is refused rather than passed on cut short.
  ssize_t received = ::recvfrom(fd, buffer, static_cast<size_t>(length), MSG_TRUNC,
                                reinterpret_cast<::sockaddr*>(&posix), &posix_length);
  if (received < 0) return Fail(ErrorFromErrno(errno));
  if (from != nullptr) {
    sockaddr_in address = FromPosix(posix);
    std::memcpy(from, &address, sizeof address);
    *from_length = sizeof address;
  }
  if (received > length) return Fail(WSAEMSGSIZE);
  return static_cast<int>(received);
}

uint32_t inet_addr(const char* text) {
  if (text == nullptr) return WS_INADDR_NONE;
  ::in_addr address{};
  return ::inet_aton(text, &address) != 0 ? address.s_addr : WS_INADDR_NONE;
}

}  // namespace kvplat
