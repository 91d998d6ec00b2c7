// Servers for the serve tests, in the test's own process: a scripted SCPI
// peer on loopback that answers each line through a function, and the real
// server of serve/ on a Scope, run on a thread until the test ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kvscope.h"
#include "serve/scope.h"
#include "serve/server.h"

namespace servetest {

// Accepts one connection on 127.0.0.1 and sends `answer(line)` for every
// line it reads (a line without its newline); closes when the client does.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<std::string(const std::string&)> answer);
  ~ScriptedPeer();
  uint16_t port() const { return port_; }

 private:
  void Serve();
  std::function<std::string(const std::string&)> answer_;
  int listen_fd_ = -1;
  std::atomic<int> connection_fd_{-1};
  uint16_t port_ = 0;
  std::thread thread_;
};

// The *IDN? and :TRIG:STAT? answers a layer opening a tcp: address asks for.
std::string HelloAnswer(const std::string& line);

// `scope` served on 127.0.0.1 (a port the system picks) until destroyed.
class RunningServer {
 public:
  explicit RunningServer(kvserve::Scope& scope);
  ~RunningServer();
  uint16_t port() const { return server_->port(); }
  std::string address() const { return "tcp:127.0.0.1:" + std::to_string(port()); }

 private:
  std::unique_ptr<kvserve::Server> server_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

struct Closer {
  void operator()(kv_instrument* h) const { kv_close(h); }
};
using Handle = std::unique_ptr<kv_instrument, Closer>;

// kv_open of `address`; null (the test failed with the layer's detail) when it does not open.
Handle Open(const std::string& address);

}  // namespace servetest
