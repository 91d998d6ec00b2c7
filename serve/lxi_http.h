// The HTTP front of the server (--http PORT): the LXI identification XML
// at /lxi/identification (the first instrument) and /lxi/identification/N,
// and a welcome page at /. Peers outside the access list get 403 and are
// logged; only GET and HEAD are served.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serve/listener.h"
#include "serve/lxi_page.h"

namespace httplib {
class Server;
}

namespace kvserve {

class LxiHttp {
 public:
  LxiHttp(std::vector<LxiInstrument> instruments, ListenOptions options);
  ~LxiHttp();

  // Binds the port; false with *why.
  bool Listen(std::string* why);
  uint16_t port() const { return port_; }
  // Serves until `stop_fd` becomes readable.
  void Run(int stop_fd);

 private:
  void Route();

  std::vector<LxiInstrument> instruments_;
  ListenOptions options_;
  std::unique_ptr<httplib::Server> server_;
  uint16_t port_ = 0;
};

}  // namespace kvserve
