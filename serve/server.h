// The raw SCPI socket of the server: each client's newline-terminated
// messages run whole on the shared Scope, and the answer goes back to that
// client alone as it is made.
#pragma once

#include <cstdint>
#include <string>

#include "serve/listener.h"
#include "serve/scope.h"

namespace kvserve {

// Longest message taken; a longer one is dropped up to its newline with
// -363 "Input buffer overrun" (a 4096-point :SOURce:TRACe:DATA fits).
constexpr size_t MESSAGE_MAX = 65536;
constexpr uint16_t DEFAULT_PORT = 5025;

using ServeOptions = ListenOptions;

class Server {
 public:
  Server(Scope& scope, ServeOptions options);

  // Opens the listening socket. False with *why ("127.0.0.1:5025: Address
  // already in use").
  bool Listen(std::string* why) { return listener_.Listen(why); }
  // The port listened on (the one picked when asked for 0).
  uint16_t port() const { return listener_.port(); }
  // Serves until `stop_fd` becomes readable, then closes every client
  // (a capture waiting for its trigger is aborted) and returns.
  void Run(int stop_fd);
  // The two halves of Run for a server among others: accept until
  // `stop_fd` becomes readable; close every client (the Scope shut first).
  void Accept(int stop_fd) { listener_.Run(stop_fd); }
  void CloseAll() { listener_.CloseAll(); }

 private:
  void Serve(const Connection& connection);

  Scope& scope_;
  Listener listener_;
};

}  // namespace kvserve
