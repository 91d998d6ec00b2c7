// The TCP front of the SCPI server: listens on one address, refuses peers
// outside the access list at accept, and gives each client a thread that
// reads newline-terminated messages, runs each whole on the shared Scope and
// sends the answer back to that client alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve/access_list.h"
#include "serve/scope.h"

namespace kvserve {

// Longest message taken; a longer one is dropped up to its newline with
// -363 "Input buffer overrun" (a 4096-point :SOURce:TRACe:DATA fits).
constexpr size_t MESSAGE_MAX = 65536;
// Clients served at once; more are closed at accept and logged.
constexpr size_t CLIENTS_MAX = 32;
constexpr uint16_t DEFAULT_PORT = 5025;

struct ServeOptions {
  std::string listen = "127.0.0.1";  // IPv4 or IPv6 address to listen on
  uint16_t port = DEFAULT_PORT;       // 0: the system picks one
  std::vector<Network> allow;         // peers that may connect
};

class Server {
 public:
  Server(Scope& scope, ServeOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listening socket. False with *why ("127.0.0.1:5025: Address
  // already in use").
  bool Listen(std::string* why);
  // The port listened on (the one picked when asked for 0).
  uint16_t port() const { return port_; }
  // Serves until `stop_fd` becomes readable, then closes every client
  // (a capture waiting for its trigger is aborted) and returns.
  void Run(int stop_fd);

 private:
  struct Client;
  void Accept();
  void Serve(Client* client);
  void Reap(bool all);

  Scope& scope_;
  ServeOptions options_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::vector<Client*> clients_;
};

}  // namespace kvserve
