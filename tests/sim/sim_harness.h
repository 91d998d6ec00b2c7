// Test support for kvsim: a simulator running in-process on a private
// device directory and a free UDP port, a raw device-link client that makes
// the driver transfers by hand, and a UDP peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/command_packet.h"
#include "platform/win32.h"
#include "sim/simulator.h"
#include "tests/support/scoped_env.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

// A fresh directory below /tmp, removed with everything in it at the end.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A started simulator; KV_DEVICE_DIR points at its device directory while it lives.
class SimHarness {
 public:
  explicit SimHarness(kvsim::SimOptions options = {});
  ~SimHarness();

  kvsim::Simulator& sim() { return *sim_; }
  const std::string& device_dir() const { return device_dir_; }
  uint16_t udp_port() const { return sim_->udp_port(); }
  // Runs `f` on the model under the instrument lock.
  template <typename F>
  auto WithModel(F f) {
    std::lock_guard lock(sim_->instrument().mutex);
    return f(sim_->instrument().model);
  }

 private:
  TempDirectory temp_;
  std::string device_dir_;
  std::optional<kvtest::ScopedEnv> device_dir_env_;
  std::unique_ptr<kvsim::Simulator> sim_;
};

// One open of the device link \\.\q5102-N, with the three transfers made raw.
class UsbLink {
 public:
  explicit UsbLink(unsigned index = 0);
  ~UsbLink();
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  bool is_open() const { return handle_ != kvplat::INVALID_HANDLE_VALUE; }

  // A vendor request with the 10-byte header. OUT sends `data`; IN reads
  // `length` bytes. Nullopt when the driver call fails.
  bool VendorOut(uint8_t request, uint16_t value, const Bytes& data);
  std::optional<Bytes> VendorIn(uint8_t request, uint16_t value, uint32_t length);
  // A raw transfer with any control code and input buffer.
  bool Control(uint32_t code, const Bytes& in, Bytes* out, uint32_t* returned);

  bool Write(const Bytes& packet, uint32_t pipe = 0);
  std::optional<Bytes> Read(uint32_t size, uint32_t pipe = 1);
  // {code, 0} then one 512-byte read.
  std::optional<Bytes> Query(uint8_t code);
  // After a 0x05 request: `bytes` in reads of `block` bytes; nullopt if one fails.
  std::optional<Bytes> ReadBlocks(size_t bytes, uint32_t block);

 private:
  kvplat::HANDLE handle_;
};

// A UDP socket on 127.0.0.1 talking to the simulator's port.
class UdpPeer {
 public:
  explicit UdpPeer(uint16_t port);
  ~UdpPeer();
  void Send(const Bytes& datagram);
  // The next datagram, or nullopt when none arrives in time.
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // The prelude, the request, and the first datagram that comes back.
  std::optional<Bytes> Ask(const Bytes& request);

 private:
  int fd_;
  uint16_t port_;
  Bytes buffer_;  // one receive buffer for every datagram
};

// The bytes of a packet built by common/.
Bytes Packet(const kv::CommandPacket& packet);

// Readout packets, written out field by field as the instrument expects them.
Bytes ReadStartPacket(uint32_t start);   // 0x13: start - 1, byte 7 0x80
Bytes ReadLengthPacket(uint32_t units);  // 0x1B: two units per sample group

// The time-base step whose sample rate is 10 MS/s on the simulated instrument.
constexpr uint16_t TEN_MEGASAMPLES = 16;

// The packets the libraries send, built with their common/ functions.
Bytes TriggerLengthPacket(uint32_t pre, uint32_t post);               // 0x0F
Bytes SampleRatePacket(uint16_t time_base, uint32_t high_rate = 0);  // 0x0E
Bytes PositionLevelPacket(unsigned channel, int32_t level);           // 0x16, target 0
Bytes TriggerLevelPacket(unsigned screen_count);                      // 0x16, target 1
Bytes ConfigPacket(uint16_t mask, uint32_t control, uint16_t switch_word);  // 0x12

// Sets a channel's position the way the libraries do: the level interpolated
// in the instrument's own calibration row of the channel's step.
bool SetPosition(UsbLink& link, unsigned channel, unsigned step, unsigned position);

// Polls the status query until the acquisition state is `state` (at most
// `polls` queries); the status bytes seen, in order.
std::vector<uint8_t> PollUntilState(UsbLink& link, uint8_t state, int polls = 16);

// A triggered capture the way the USB readout makes it: start, arm, poll to
// complete, read the trigger address, read `groups` sample groups from
// `before` positions ahead of the trigger sample (no lead-in left). The bytes
// of slot s of group k are at [4k + s].
struct Capture {
  uint32_t trigger_address = 0;
  Bytes groups;
};
std::optional<Capture> TriggeredCapture(UsbLink& link, uint32_t groups, uint32_t before);

// One channel's bytes from sample groups.
std::vector<int> Channel(const Bytes& groups, unsigned slot);

}  // namespace simtest
