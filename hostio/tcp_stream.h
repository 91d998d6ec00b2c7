// A TCP connection to a server, for a client that speaks a line protocol
// over it (the layer's tcp: driver). Only moves bytes; POSIX and WinSock
// behind one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kvhost {

class TcpStream {
 public:
  // Connects to `host` (a name, IPv4 or IPv6 text) at `port` (decimal
  // text), trying each address it resolves to, with Nagle's delay off and
  // each receive bounded by `receive_timeout_ms`. Null with *why ("cannot
  // resolve 'x': ...", "nothing answers at h:p (Connection refused)").
  static std::unique_ptr<TcpStream> Connect(const std::string& host, const std::string& port,
                                            int receive_timeout_ms, std::string* why);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Sends all `size` bytes; false when the peer is gone (never a signal).
  bool SendAll(const char* data, size_t size);

  enum class Received { DATA, CLOSED, FAILED };
  // Up to `size` bytes into `data`, *count of them: DATA, or CLOSED when the
  // peer closed, FAILED when the receive failed or timed out.
  Received Receive(char* data, size_t size, size_t* count);

 private:
  explicit TcpStream(std::intptr_t socket) : socket_(socket) {}
  std::intptr_t socket_;  // the platform's socket handle
};

}  // namespace kvhost
