#include "serve/portmapper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "serve/vxi11_server.h"

namespace kvserve {

namespace {

constexpr uint32_t PORTMAPPER_PROGRAM = 100000;
constexpr uint32_t PORTMAPPER_VERSION = 2;
constexpr size_t DATAGRAM_MAX = 9000;
constexpr const char* RPCBIND_SOCKET = "/run/rpcbind.sock";

// True when the system's rpcbind answers on its local socket.
bool RpcbindRuns() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, RPCBIND_SOCKET, sizeof address.sun_path - 1);
  bool runs = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return runs;
}

// A socket on listen address:111 of `type`; -1 with *why.
int BindPortmapperSocket(const std::string& listen, int type, std::string* why) {
  sockaddr_storage address{};
  socklen_t length = 0;
  SocketAddress(listen, PORTMAPPER_PORT, &address, &length);
  int fd = socket(address.ss_family, type | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    *why = std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Portmapper::Portmapper(ListenOptions options, uint16_t core_port)
    : options_(std::move(options)), core_port_(core_port) {}

Portmapper::~Portmapper() {
  CloseAll();
  if (mode_ == Mode::RPCBIND) pmap_unset(VXI11_CORE_PROGRAM, VXI11_VERSION);
  if (udp_fd_ >= 0) close(udp_fd_);
}

Portmapper::Mode Portmapper::Start(std::string* line) {
  if (RpcbindRuns()) {
    if (pmap_set(VXI11_CORE_PROGRAM, VXI11_VERSION, IPPROTO_TCP, core_port_)) {
      *line = "VXI-11 registered with rpcbind";
      return mode_ = Mode::RPCBIND;
    }
    *line = "rpcbind runs but refused the VXI-11 registration: VXI-11 clients cannot find this server";
    return mode_ = Mode::NONE;
  }
  std::string why;
  udp_fd_ = BindPortmapperSocket(options_.listen, SOCK_DGRAM, &why);
  if (udp_fd_ >= 0) {
    ListenOptions tcp = options_;
    tcp.port = PORTMAPPER_PORT;
    tcp_ = std::make_unique<Listener>("portmapper", tcp, [this](const Connection& c) {
      Results storage;
      ServeRpcConnection(c, [&](const RpcCall& call) { return Dispatch(call, &storage); });
    });
    if (tcp_->Listen(&why)) {
      *line = "portmapper on " + options_.listen + ":111";
      return mode_ = Mode::OWN;
    }
    tcp_.reset();
    close(udp_fd_);
    udp_fd_ = -1;
  }
  *line = "no rpcbind runs and port 111 cannot be bound (" + why +
          "): VXI-11 clients cannot find this server; the raw socket serves";
  return mode_ = Mode::NONE;
}

std::optional<RpcReply> Portmapper::Dispatch(const RpcCall& call, Results* results) {
  if (call.program != PORTMAPPER_PROGRAM) {
    RpcReply reply;
    reply.status = PROG_UNAVAIL;
    return reply;
  }
  if (call.version != PORTMAPPER_VERSION) {
    RpcReply reply;
    reply.status = PROG_MISMATCH;
    reply.low_version = reply.high_version = PORTMAPPER_VERSION;
    return reply;
  }
  pmap asked{};
  switch (call.procedure) {
    case PMAPPROC_NULL:
      return Success(Xdr(xdr_void), nullptr);
    case PMAPPROC_SET:
    case PMAPPROC_UNSET:  // nobody registers through this portmapper
      results->refused = FALSE;
      return Success(Xdr(xdr_bool), &results->refused);
    case PMAPPROC_GETPORT:
      if (!DecodeArgs(call, Xdr(xdr_pmap), &asked)) {
        RpcReply reply;
        reply.status = GARBAGE_ARGS;
        return reply;
      }
      results->port = asked.pm_prog == VXI11_CORE_PROGRAM && asked.pm_vers == VXI11_VERSION &&
                              asked.pm_prot == IPPROTO_TCP
                          ? core_port_
                          : 0;
      return Success(Xdr(xdr_u_long), &results->port);
    case PMAPPROC_DUMP:
      results->entry.pml_map = pmap{VXI11_CORE_PROGRAM, VXI11_VERSION, IPPROTO_TCP, core_port_};
      results->entry.pml_next = nullptr;
      results->list = &results->entry;
      return Success(Xdr(xdr_pmaplist), &results->list);
    case PMAPPROC_CALLIT:  // not forwarded; silent, as for a broadcast nobody serves
      return std::nullopt;
    default: {
      RpcReply reply;
      reply.status = PROC_UNAVAIL;
      return reply;
    }
  }
}

void Portmapper::Run(int stop_fd) {
  if (mode_ != Mode::OWN) return;
  std::thread datagrams([this, stop_fd] { ServeDatagrams(stop_fd); });
  tcp_->Run(stop_fd);
  datagrams.join();
}

void Portmapper::CloseAll() {
  if (tcp_) tcp_->CloseAll();
}

// Each datagram is one call; peers outside the access list get nothing.
void Portmapper::ServeDatagrams(int stop_fd) {
  pollfd fds[2] = {{udp_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  std::string datagram(DATAGRAM_MAX, '\0');
  Results storage;
  for (;;) {
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP))) return;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    ssize_t got = recvfrom(udp_fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (got <= 0 || !Allowed(options_.allow, reinterpret_cast<sockaddr*>(&peer))) continue;
    RpcOutput reply = HandleRpcRecord(datagram.substr(0, static_cast<size_t>(got)),
                                      [&](const RpcCall& call) { return Dispatch(call, &storage); });
    if (!reply.empty())  // portmapper replies have no tail
      sendto(udp_fd_, reply.head.data(), reply.head.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

}  // namespace kvserve
