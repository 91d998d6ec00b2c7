// How VXI-11 clients find the core channel: its port registered with the
// system's rpcbind when one runs; else, where the server may bind port 111,
// a portmapper of its own (version 2 over TCP and UDP: NULL, GETPORT, DUMP;
// SET and UNSET refused), which also answers the GETPORT broadcasts of
// VXI-11 discovery; else a line saying why clients cannot find it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serve/listener.h"
#include "serve/onc_rpc.h"  // rpc/rpc.h first: pmap_prot.h needs its types

#include <rpc/pmap_prot.h>

namespace kvserve {

constexpr uint16_t PORTMAPPER_PORT = 111;

class Portmapper {
 public:
  enum class Mode { NONE, RPCBIND, OWN };

  // Maps the VXI-11 core program to `core_port` (TCP); `options` gives the
  // address to listen on and the access list (its port is ignored).
  Portmapper(ListenOptions options, uint16_t core_port);
  ~Portmapper();
  Portmapper(const Portmapper&) = delete;
  Portmapper& operator=(const Portmapper&) = delete;

  // Registers or opens port 111; the mode taken, with *line for the log
  // ("registered with rpcbind", or why VXI-11 clients cannot find us).
  Mode Start(std::string* line);
  // With its own portmapper: answers until `stop_fd` becomes readable.
  void Run(int stop_fd);
  void CloseAll();

  // Where a call's result lives until its reply is encoded.
  struct Results {
    u_long port = 0;
    bool_t refused = FALSE;
    pmaplist entry{};
    pmaplist* list = nullptr;
  };
  // The reply to one portmapper call (for both transports; exposed for tests).
  std::optional<RpcReply> Dispatch(const RpcCall& call, Results* results);

 private:
  void ServeDatagrams(int stop_fd);

  ListenOptions options_;
  uint16_t core_port_;
  Mode mode_ = Mode::NONE;
  std::unique_ptr<Listener> tcp_;
  int udp_fd_ = -1;
};

}  // namespace kvserve
