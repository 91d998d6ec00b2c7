/*
 * Opens a client connection and moves bytes over it, with most WinSock and POSIX differences held
 * in small helpers. Connect resolves the host, tries its addresses in order, sets the socket
 * options and hands the socket to a TcpStream, whose destructor closes it. SendAll loops until its
 * data is out, while Receive makes a single recv call, so a caller may need several calls to
 * gather one line.
 */
#include "hostio/tcp_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "hostio/hostio.h"

namespace kvhost {
namespace {

// What differs between WinSock and POSIX sockets, in one place.
#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
constexpr int SEND_FLAGS = 0;
using Length = int;
void CloseSocket(Socket s) { closesocket(s); }
void SetReceiveTimeout(Socket s, int ms) {
  DWORD timeout = static_cast<DWORD>(ms);
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a vanished peer is a failed send, not SIGPIPE
using Length = size_t;
void CloseSocket(Socket s) { close(s); }
void SetReceiveTimeout(Socket s, int ms) {
  // timeval wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval timeout{ms / 1000, (ms % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}
#endif

// The object keeps its handle as an intptr_t, so the class header needs no platform socket header;
// this turns it back.
Socket Handle(std::intptr_t socket) { return static_cast<Socket>(socket); }

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, const std::string& port,
                                              int receive_timeout_ms, std::string* why) {
  StartNetwork();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
    *why = "cannot resolve '" + host + "': " + gai_strerror(error);
    return nullptr;
  }
  Socket s = NO_SOCKET;
  // Stops at the first address that connects; each failed connect overwrites why, so the message
  // tells of the last one.
  for (addrinfo* a = found; a != nullptr && s == NO_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == NO_SOCKET) continue;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      *why = "nothing answers at " + host + ":" + port + " (" + std::strerror(errno) + ")";
      CloseSocket(s);
      s = NO_SOCKET;
    }
  }
  freeaddrinfo(found);
  if (s == NO_SOCKET) return nullptr;
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  SetReceiveTimeout(s, receive_timeout_ms);
  return std::unique_ptr<TcpStream>(new TcpStream(static_cast<std::intptr_t>(s)));
}

TcpStream::~TcpStream() { CloseSocket(Handle(socket_)); }

bool TcpStream::SendAll(const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    // send may take only part of the data, so the next round starts after the bytes already taken.
    // On a false result some of them may have gone out.
    auto n = send(Handle(socket_), data + sent, static_cast<Length>(size - sent), SEND_FLAGS);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

TcpStream::Received TcpStream::Receive(char* data, size_t size, size_t* count) {
  auto n = recv(Handle(socket_), data, static_cast<Length>(size), 0);
  *count = n > 0 ? static_cast<size_t>(n) : 0;
  // recv gives 0 when the peer has closed its side; size must be above 0, because a zero-length
  // call would look the same.
  if (n == 0) return Received::CLOSED;
  return n < 0 ? Received::FAILED : Received::DATA;
}

}  // namespace kvhost
