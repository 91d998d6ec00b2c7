// The instrument's LAN side: one UDP socket on 127.0.0.1.
//
// The one-byte prelude {0x27} is ignored. Request datagrams of the shared
// command set are handled like USB command packets: a query is answered with
// one 512-byte datagram, a 0x05 request with one 512-byte datagram of 128
// sample groups per 512 bytes of the read length (a partial datagram's worth
// is not sent), spaced at the line rate. The LAN-only requests:
//
//   0x1C (2 bytes)   calibration read: one 512-byte datagram, values 0..255
//   0x1D (256 bytes) calibration write: count at bytes 4-5 (at most 125), values from byte 6
//   0x20 (22 bytes)  network settings: the record in bytes 2-21
//   0x23 (1 byte)    LAN enable: a one-byte answer
//   0x23 (2 bytes)   network settings: the 20-byte record
//   0x24 (2 bytes)   restart status: {0x24, status}
//
// Unknown requests and wrong lengths are ignored. A request that arrives
// while samples stream ends the stream after its first datagram; the
// instrument then serves it. One line carries every answer: datagrams are
// spaced at the line rate across streams, not only within one.
//
// Datagram faults (each chosen from the seed): dropped, sent twice, or held
// back and sent after the next datagram of the same answer. A reply delay
// holds each answer that long while later requests are served at once (a
// slow path); streams are then not cut by the requests that follow.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim/delayed_answers.h"
#include "sim/faults.h"
#include "sim/model.h"
#include "sim/pacer.h"

namespace kvsim {

constexpr uint16_t DEFAULT_UDP_PORT = 5000;
constexpr size_t SAMPLE_DATAGRAM_SIZE = 512;

// What the instrument does with one request datagram: a reply datagram, a
// run of sample groups to stream, or neither.
struct LanAnswer {
  std::vector<uint8_t> reply;
  SampleRun samples;
};

struct LanOptions {
  uint16_t port = DEFAULT_UDP_PORT;  // 0 picks a free port
  double line_rate = DEFAULT_LINE_RATE;
  Faults faults;
  uint64_t seed = 1;  // for the datagram faults
};

class LanFrontend {
 public:
  LanFrontend(Instrument& instrument, LanOptions options);
  ~LanFrontend();
  LanFrontend(const LanFrontend&) = delete;
  LanFrontend& operator=(const LanFrontend&) = delete;

  // Binds 127.0.0.1 at the port and starts serving. False with the reason in *why.
  bool Start(std::string* why);
  // Stops serving and closes the socket.
  void Stop();
  // The bound port (the one picked when the options asked for 0).
  uint16_t port() const { return port_; }

  // Serves one request datagram on the model, without I/O; the caller holds
  // the instrument's lock.
  static LanAnswer Answer(Model& model, const uint8_t* data, size_t size);

 private:
  struct LanRequest;
  static const LanRequest* FindLanRequest(uint8_t code, size_t size);
  void Run();
  void Serve(const uint8_t* data, size_t size, const sockaddr_in& peer);
  // `cut_by_requests`: a request waiting ends the stream after its first datagram.
  void Stream(const SampleRun& run, const sockaddr_in& peer, bool cut_by_requests = true);
  // With a reply delay: sends each held answer when it is due.
  void SendDelayed();
  // Sends with the datagram faults; Flush sends a datagram held back.
  void Send(const uint8_t* data, size_t size, const sockaddr_in& peer);
  void Transmit(const uint8_t* data, size_t size, const sockaddr_in& peer);
  void Flush();
  // Waits until `deadline` (steady clock, ns); false when stopping or, with
  // `watch_socket`, when a datagram is waiting.
  bool WaitUntil(int64_t deadline_ns, bool watch_socket);
  bool Delay(std::chrono::microseconds duration);

  Instrument& instrument_;
  LanOptions options_;
  DropDecider drops_;
  DropDecider dups_;
  DropDecider reorders_;
  Pacer pacer_;
  std::vector<uint8_t> held_;  // a datagram held back, sent after the next one
  sockaddr_in held_peer_{};
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  DelayedAnswers delayed_;
  std::thread sender_;
};

}  // namespace kvsim
