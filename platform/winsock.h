// The Windows Sockets 2.2 services the LAN library is written against: UDP
// over IPv4 only. On Windows these are the system's own; elsewhere they are
// our POSIX stand-ins, kept in namespace kvplat and out of every library's
// export table.
//
// The stand-ins keep the behaviour the library relies on: a process-wide
// start-up count that socket() requires, non-blocking mode through
// ioctlsocket(FIONBIO), a receive that refuses an over-long datagram
// (WSAEMSGSIZE) instead of truncating it silently, and 16-byte IPv4 socket
// addresses laid out as family, port (network order), address, 8 zero bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <winsock2.h>

// The system's constants are macros, which cannot be named as kvplat::X; each
// is taken as a typed constant and the macro set aside.
namespace kvplat {
using ::SOCKET;
constexpr int KV_AF_INET_ = static_cast<int>(AF_INET);
constexpr int KV_SOCK_DGRAM_ = static_cast<int>(SOCK_DGRAM);
constexpr int KV_IPPROTO_UDP_ = static_cast<int>(IPPROTO_UDP);
constexpr int KV_SOL_SOCKET_ = static_cast<int>(SOL_SOCKET);
constexpr int KV_SO_RCVBUF_ = static_cast<int>(SO_RCVBUF);
constexpr long KV_FIONBIO_ = static_cast<long>(FIONBIO);
constexpr uint32_t KV_INADDR_NONE_ = static_cast<uint32_t>(INADDR_NONE);
constexpr SOCKET KV_INVALID_SOCKET_ = static_cast<SOCKET>(INVALID_SOCKET);
constexpr int KV_SOCKET_ERROR_ = static_cast<int>(SOCKET_ERROR);
constexpr int KV_WSAEWOULDBLOCK_ = static_cast<int>(WSAEWOULDBLOCK);
constexpr int KV_WSAEMSGSIZE_ = static_cast<int>(WSAEMSGSIZE);
constexpr int KV_WSAEAFNOSUPPORT_ = static_cast<int>(WSAEAFNOSUPPORT);
constexpr int KV_WSAEINVAL_ = static_cast<int>(WSAEINVAL);
constexpr int KV_WSAENOTSOCK_ = static_cast<int>(WSAENOTSOCK);
constexpr int KV_WSASYSNOTREADY_ = static_cast<int>(WSASYSNOTREADY);
constexpr int KV_WSAVERNOTSUPPORTED_ = static_cast<int>(WSAVERNOTSUPPORTED);
constexpr int KV_WSANOTINITIALISED_ = static_cast<int>(WSANOTINITIALISED);
}  // namespace kvplat
#undef AF_INET
#undef SOCK_DGRAM
#undef IPPROTO_UDP
#undef SOL_SOCKET
#undef SO_RCVBUF
#undef FIONBIO
#undef INADDR_NONE
#undef INVALID_SOCKET
#undef SOCKET_ERROR
#undef WSAEWOULDBLOCK
#undef WSAEMSGSIZE
#undef WSAEAFNOSUPPORT
#undef WSAEINVAL
#undef WSAENOTSOCK
#undef WSASYSNOTREADY
#undef WSAVERNOTSUPPORTED
#undef WSANOTINITIALISED
// The library names its own requested version.
#undef WINSOCK_VERSION

namespace kvplat {
using ::SOCKET;
using ::WSADATA;
using ::in_addr;
using ::sockaddr;
using ::sockaddr_in;
using ::u_long;
using ::closesocket;
using ::getsockopt;
using ::htons;
using ::inet_addr;
using ::ioctlsocket;
using ::ntohs;
using ::recvfrom;
using ::sendto;
using ::setsockopt;
using ::socket;
using ::WSACleanup;
using ::WSAGetLastError;
using ::WSAStartup;
constexpr int AF_INET = KV_AF_INET_;
constexpr int SOCK_DGRAM = KV_SOCK_DGRAM_;
constexpr int IPPROTO_UDP = KV_IPPROTO_UDP_;
constexpr int SOL_SOCKET = KV_SOL_SOCKET_;
constexpr int SO_RCVBUF = KV_SO_RCVBUF_;
constexpr long FIONBIO = KV_FIONBIO_;
constexpr uint32_t INADDR_NONE = KV_INADDR_NONE_;
constexpr SOCKET INVALID_SOCKET = KV_INVALID_SOCKET_;
constexpr int SOCKET_ERROR = KV_SOCKET_ERROR_;
constexpr int WSAEWOULDBLOCK = KV_WSAEWOULDBLOCK_;
constexpr int WSAEMSGSIZE = KV_WSAEMSGSIZE_;
constexpr int WSAEAFNOSUPPORT = KV_WSAEAFNOSUPPORT_;
constexpr int WSAEINVAL = KV_WSAEINVAL_;
constexpr int WSAENOTSOCK = KV_WSAENOTSOCK_;
constexpr int WSASYSNOTREADY = KV_WSASYSNOTREADY_;
constexpr int WSAVERNOTSUPPORTED = KV_WSAVERNOTSUPPORTED_;
constexpr int WSANOTINITIALISED = KV_WSANOTINITIALISED_;
}  // namespace kvplat
#else
// A file that also includes the system's socket headers has some of these
// names as macros; they are set aside while the stand-ins are declared.
#pragma push_macro("AF_INET")
#undef AF_INET
#pragma push_macro("SOCK_DGRAM")
#undef SOCK_DGRAM
#pragma push_macro("IPPROTO_UDP")
#undef IPPROTO_UDP
#pragma push_macro("SOL_SOCKET")
#undef SOL_SOCKET
#pragma push_macro("SO_RCVBUF")
#undef SO_RCVBUF
#pragma push_macro("FIONBIO")
#undef FIONBIO
#pragma push_macro("INADDR_NONE")
#undef INADDR_NONE
#pragma push_macro("htons")
#undef htons
#pragma push_macro("ntohs")
#undef ntohs

namespace kvplat {

using SOCKET = uintptr_t;
using u_long = uint32_t;

constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;

// Values as WinSock numbers them; the stand-ins translate them.
constexpr int AF_INET = 2;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_UDP = 17;
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_RCVBUF = 0x1002;
constexpr long FIONBIO = static_cast<long>(0x8004667EUL);
constexpr uint32_t INADDR_NONE = 0xFFFFFFFF;

constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEINVAL = 10022;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;

struct WSADATA {
  uint16_t wVersion;      // version granted
  uint16_t wHighVersion;  // highest version the stand-ins offer (2.2)
};

struct in_addr {
  uint32_t s_addr;  // network byte order
};

// IPv4 socket address, 16 bytes.
struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};

struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

// Counts one start-up. Versions below 2.0 are refused with WSAVERNOTSUPPORTED;
// anything from 2.0 up is granted as 2.2. Returns 0 or an error code.
int WSAStartup(uint16_t version, WSADATA* data);
// Balances one start-up; SOCKET_ERROR (WSANOTINITIALISED) when none is left.
int WSACleanup();
// Error of the calling thread's last failed call.
int WSAGetLastError();

// A UDP socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP or 0); INVALID_SOCKET when
// WinSock is not started or the arguments name anything else. Never 0.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
// FIONBIO: *argp nonzero makes the socket non-blocking.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
// SOL_SOCKET/SO_RCVBUF (a 32-bit int): the receive buffer size. As on
// Windows the size asked for is granted, above the system's usual cap when
// the process is allowed to exceed it.
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to,
           int to_length);
// A datagram longer than `length` is consumed and refused: SOCKET_ERROR with
// WSAEMSGSIZE. No datagram on a non-blocking socket: WSAEWOULDBLOCK.
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length);

// Dotted IPv4 text to an address in network byte order; INADDR_NONE when the
// text is not an address.
uint32_t inet_addr(const char* text);

constexpr uint16_t htons(uint16_t host) {
  if constexpr (std::endian::native == std::endian::big) return host;
  return static_cast<uint16_t>((host << 8) | (host >> 8));
}
constexpr uint16_t ntohs(uint16_t network) { return htons(network); }

}  // namespace kvplat

#pragma pop_macro("AF_INET")
#pragma pop_macro("SOCK_DGRAM")
#pragma pop_macro("IPPROTO_UDP")
#pragma pop_macro("SOL_SOCKET")
#pragma pop_macro("SO_RCVBUF")
#pragma pop_macro("FIONBIO")
#pragma pop_macro("INADDR_NONE")
#pragma pop_macro("htons")
#pragma pop_macro("ntohs")
#endif
