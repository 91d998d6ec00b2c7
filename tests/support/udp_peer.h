// A scripted instrument on a UDP socket, for tests of the LAN library.
//
// UdpPeer binds an ephemeral port on a loopback address, records every
// datagram it receives (preludes included) in order, and answers requests
// from a small script, in a thread of its own:
//
//   kvtest::UdpPeer peer;
//   dsoLANInit(0, "127.0.0.1", peer.port());
//   peer.Reply({0x06, 0x00}, {0x1D});        // the next {06 00} gets one datagram
//   ... call an export ...
//   EXPECT_EQ(peer.Log(), (Lines{"27", "06 00", "pause 5", "pause 5"}));
//
// While a peer exists, the pauses of the calling thread (platform Sleep) are
// recorded too: Log() shows each pause of 2 ms or more as "pause N" after the
// datagrams sent before it; the 1 ms steps of reply polling are only counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_device.h"

namespace kvtest {

using Bytes = std::vector<uint8_t>;

class UdpPeer;

// One datagram of an answer; sent from `from`'s socket when given (another
// port or address), else from the peer that answers.
struct Answer {
  Bytes bytes;
  UdpPeer* from = nullptr;
};

// Answers one request (consulted before the queued replies); an empty
// result means no answer.
using UdpHandler = std::function<std::vector<Answer>(const Bytes& request)>;

class UdpPeer {
 public:
  explicit UdpPeer(const char* address = "127.0.0.1");
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }

  // --- Script (may be changed between calls) ---
  // The next request equal to `request` is answered with these datagrams;
  // several calls for one request queue up in order.
  void ReplyWith(Bytes request, std::vector<Answer> answers);
  void Reply(Bytes request, Bytes reply) { ReplyWith(std::move(request), {Answer{std::move(reply)}}); }
  void SetHandler(UdpHandler handler);
  // Sends a datagram to the sender of the last datagram received.
  void Send(const Bytes& datagram);

  // --- Record ---
  // Waits (at most 2 s) until every datagram sent to this peer has arrived.
  // One line per datagram ("27", "06 00") and per pause ("pause 5").
  std::vector<std::string> Log();
  std::vector<Bytes> Datagrams();
  // Number of 1 ms poll steps since the last Clear.
  int PollSteps();
  void Clear();

 private:
  friend class PeerRegistry;
  struct Pause {
    size_t after;  // datagrams sent to this peer before the pause
    uint32_t milliseconds;
  };

  void Serve();
  void Respond(const Bytes& request);
  // The raw socket address of the last sender; throws when nobody sent yet.
  std::vector<uint8_t> LastSender();
  // Sends from this peer's socket under its lock, so a send that another
  // peer's thread makes through it comes before the socket's close.
  void SendTo(const std::vector<uint8_t>& to, const Bytes& datagram);
  void NoteSent();
  void NotePause(uint32_t milliseconds);
  void WaitForAll(std::unique_lock<std::mutex>& lock);

  std::string address_;
  uint32_t address_bits_ = 0;  // network byte order
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> received_;
  std::vector<Pause> pauses_;
  size_t sent_ = 0;
  int poll_steps_ = 0;
  std::map<Bytes, std::deque<std::vector<Answer>>> replies_;
  UdpHandler handler_;
  std::vector<uint8_t> last_sender_;  // raw socket address of the last sender
};

}  // namespace kvtest
