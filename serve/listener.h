// One listening TCP socket of the server and its connections: peers outside
// the access list are refused at accept, at most CLIENTS_MAX are served at
// once (each by its own thread), dead peers are found by TCP keepalive and
// a peer silent for the idle time-out is closed. What a connection carries
// (SCPI lines, ONC RPC records) is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "serve/access_list.h"

namespace kvserve {

// Connections served at once by one listener; more are refused.
constexpr size_t CLIENTS_MAX = 32;
// Seconds a client may stay silent before it is closed (--idle-timeout).
constexpr int DEFAULT_IDLE_TIMEOUT_S = 300;

struct ListenOptions {
  std::string listen = "127.0.0.1";  // IPv4 or IPv6 address to listen on
  uint16_t port = 0;                  // 0: the system picks one
  std::vector<Network> allow;         // peers that may connect
  int idle_timeout_s = DEFAULT_IDLE_TIMEOUT_S;
};

// A connection as its handler sees it.
struct Connection {
  int fd = -1;
  std::string peer;  // "127.0.0.1:40000" for the log
  int idle_timeout_s = DEFAULT_IDLE_TIMEOUT_S;
  // Waits until the peer sends (true) or stays silent for the idle time-out
  // or the connection is shut (false, the reason logged).
  bool WaitReadable() const;
};

class Listener {
 public:
  // Serves one connection until it ends; runs on the connection's thread.
  using Serve = std::function<void(const Connection&)>;
  // Bytes sent to a refused peer before it is closed (e.g. a SCPI error
  // line); null sends nothing.
  using Refusal = std::function<std::string(const std::string& why)>;

  Listener(std::string name, ListenOptions options, Serve serve, Refusal refusal = nullptr);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Opens the listening socket. False with *why ("127.0.0.1:5025: Address
  // already in use").
  bool Listen(std::string* why);
  // The port listened on (the one picked when asked for 0).
  uint16_t port() const { return port_; }
  // Accepts until `stop_fd` becomes readable; the connections stay.
  void Run(int stop_fd);
  // Shuts every connection and waits for their handlers to return (one
  // waiting on the instrument must have been woken first).
  void CloseAll() { Reap(true); }

 private:
  struct Client;
  void Accept();
  void Refuse(int fd, const std::string& who, const std::string& why);
  void Reap(bool all);

  std::string name_;
  ListenOptions options_;
  Serve serve_;
  Refusal refusal_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::vector<Client*> clients_;
};

// The socket address of `ip` (IPv4 or IPv6 text) and `port`; false when
// `ip` is no address.
bool SocketAddress(const std::string& ip, uint16_t port, sockaddr_storage* address, socklen_t* length);

// Sends all of `size` bytes; false when the peer is gone or does not take
// them within the send time-out.
bool SendAll(int fd, const char* data, size_t size);
void Log(const std::string& line);

}  // namespace kvserve
