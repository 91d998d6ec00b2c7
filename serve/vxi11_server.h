// VXI-11, the ONC RPC instrument protocol, in front of the served
// instruments: the core channel (links named inst0, inst1, … after the
// instruments, each with its own error queue and answer, carrying the same
// SCPI commands as the raw socket) and the abort channel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serve/listener.h"
#include "serve/onc_rpc.h"
#include "serve/vxi11_link.h"

namespace kvserve {

constexpr uint32_t VXI11_CORE_PROGRAM = 0x0607AF;
constexpr uint32_t VXI11_ABORT_PROGRAM = 0x0607B0;
constexpr uint32_t VXI11_VERSION = 1;
// Links open at once over all connections; more get "out of resources".
constexpr size_t LINKS_MAX = 64;
// Most bytes one device_read returns (the client may ask for less).
constexpr uint32_t READ_MAX = 1 << 20;
// Unread answers all links hold together at most (the longest answer one
// message may have); a query past it gets -223 "Too much data".
constexpr uint64_t LINK_ANSWERS_MAX = ANSWER_MAX;

class Vxi11Server {
 public:
  // Serves `instruments` (instN is instruments[N]); the core channel
  // listens with `options` (port 0 picks one), the abort channel on a free
  // port of the same address, under the same access list.
  Vxi11Server(std::vector<Scope*> instruments, ListenOptions options);
  ~Vxi11Server();
  Vxi11Server(const Vxi11Server&) = delete;
  Vxi11Server& operator=(const Vxi11Server&) = delete;

  // Opens both channels; false with *why.
  bool Listen(std::string* why);
  uint16_t core_port() const { return core_.port(); }
  uint16_t abort_port() const { return abort_.port(); }
  // Serves until `stop_fd` becomes readable.
  void Run(int stop_fd);
  // Ends the connections (after the instruments were shut down, so no
  // procedure still waits on a capture).
  void CloseAll();

  // Answers `record` as a core channel connection of its own would (its
  // links end with it): for tests that send calls without a socket.
  RpcOutput HandleCoreRecord(const std::string& record);

  // The link `id`, or null.
  std::shared_ptr<Vxi11Link> Find(long id);
  // A new link to instrument `instrument`; null past LINKS_MAX.
  std::shared_ptr<Vxi11Link> Open(size_t instrument);
  // Ends link `id` (its device lock given up); false when there is none.
  bool Destroy(long id);
  size_t instruments() const { return instruments_.size(); }
  DeviceLock& lock_of(const Vxi11Link& link) { return *locks_[link.instrument]; }

 private:
  void ServeCore(const Connection& connection);
  void ServeAbort(const Connection& connection);

  std::vector<Scope*> instruments_;
  std::vector<std::unique_ptr<DeviceLock>> locks_;  // one per instrument
  Listener core_;
  Listener abort_;
  std::mutex links_mutex_;
  std::map<long, std::shared_ptr<Vxi11Link>> links_;
  long next_link_ = 1;
  AnswerBudget answers_{LINK_ANSWERS_MAX};
};

}  // namespace kvserve
