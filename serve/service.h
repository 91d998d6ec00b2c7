// Everything `kvscope serve` runs for a set of instruments: a raw SCPI
// socket each (the Nth at the first port + N), and where it is built
// VXI-11 (instN) with the portmapper that lets clients find it, the LXI
// page and their DNS-SD announcement. Each instrument has its own Scope,
// so one gone does not stop the others.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serve/listener.h"
#include "serve/scope.h"
#include "serve/server.h"

namespace kvserve {

struct ServiceOptions {
  ListenOptions raw;      // the first instrument's raw socket (port 0: each picks a free one)
  bool vxi11 = true;      // VXI-11 and the portmapper, where built
  uint16_t vxi11_port = 0;  // the core channel's port; 0 picks one
  int http_port = -1;       // the LXI page's port where built; -1 none, 0 picks one
};

// What started, for the first lines of the log.
struct ServedInstrument {
  std::string address;  // as the layer names it
  uint16_t raw_port = 0;
  std::string vxi11_name;  // "inst0", or "" without VXI-11
};

class Vxi11Server;
class Portmapper;
class LxiHttp;
class MdnsPublisher;

class Service {
 public:
  // Takes over `handles` (closed at the end).
  Service(std::vector<kv_instrument*> handles, ServiceOptions options);
  ~Service();

  // Opens every port; false with *why (nothing serves then). *notes gets
  // lines for the log (the portmapper's mode, or why VXI-11 clients cannot
  // find the server).
  bool Start(std::string* why, std::vector<std::string>* notes);
  const std::vector<ServedInstrument>& served() const { return served_; }
  uint16_t vxi11_port() const;
  uint16_t http_port() const;
  // Serves until `stop_fd` becomes readable, then ends every capture and
  // connection.
  void Run(int stop_fd);
  // Aborts what every instrument waits for; safe from a signal handler.
  void AbortAll();

 private:
  bool StartVxi11(std::string* why, std::vector<std::string>* notes);
  bool StartHttp(std::string* why);
  void StartMdns(std::vector<std::string>* notes);

  ServiceOptions options_;
  std::vector<kv_instrument*> handles_;
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<std::unique_ptr<Server>> raw_;
  std::unique_ptr<Vxi11Server> vxi11_;
  std::unique_ptr<Portmapper> portmapper_;
  std::unique_ptr<LxiHttp> http_;
  std::unique_ptr<MdnsPublisher> mdns_;
  bool vxi11_findable_ = false;  // a portmapper maps the core channel
  std::vector<ServedInstrument> served_;
};

}  // namespace kvserve
