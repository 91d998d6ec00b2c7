// A scripted instrument on device links, for tests of the USB library.
//
// TestDevice makes a private device directory, points KV_DEVICE_DIR at it
// for the life of the object, serves links q5102-N there, records every open,
// close and transfer in order, and answers from a small script:
//
//   kvtest::TestDevice device;
//   device.Attach(0);
//   device.SetBusStatus(0);                 // full-speed link: 64-byte blocks
//   device.QueueRead({0x34, 0x12});         // the next bulk read returns these
//   device.FailTransfer(3);                 // the third transfer answers "failed"
//   ... call an export ...
//   EXPECT_EQ(device.Log(), (std::vector<std::string>{"open 0", ...}));
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/devlink.h"
#include "tests/support/scoped_env.h"

namespace kvtest {

using kvplat::devlink::Response;

struct Transfer {
  unsigned link = 0;       // N of q5102-N
  int connection = 0;      // one per open, counted over all links
  uint32_t code = 0;       // driver control code
  std::vector<uint8_t> in;   // input buffer: pipe number or vendor header
  std::vector<uint8_t> out;  // output bytes sent with the request
  uint32_t out_len = 0;      // size of the caller's output buffer

  bool IsVendor() const;
  bool IsBulkWrite() const;
  bool IsBulkRead() const;
  // Vendor header fields (valid when IsVendor()).
  uint8_t Request() const;
  uint8_t Direction() const;
  uint16_t Value() const;
};

struct Event {
  enum Kind { OPEN, CLOSE, TRANSFER } kind;
  unsigned link = 0;
  Transfer transfer;  // for TRANSFER
};

// Answers a transfer, or nullopt for the default answer.
using Handler = std::function<std::optional<Response>(const Transfer&)>;

class TestDevice {
 public:
  TestDevice();
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  const std::string& directory() const { return dir_; }

  // Serves link q5102-index until Detach or destruction.
  void Attach(unsigned index = 0);
  void Detach(unsigned index);

  // --- Script (may be changed between calls) ---
  // Byte 0 of every 0xB2 reply: nonzero = high speed (the default, 1).
  void SetBusStatus(uint8_t status);
  // Bulk reads take queued data in order (cut or zero-padded to the read
  // size); with the queue empty a read returns zeros.
  void QueueRead(std::vector<uint8_t> data);
  // Data stage of a device-to-host vendor request (default zeros; 0xB2 uses
  // the bus status).
  void SetVendorReply(uint8_t request, std::vector<uint8_t> data);
  // The k-th transfer from now (1-based, over all links) answers ok = 0.
  void FailTransfer(int k);
  // Opens after the next `n` succeed are refused until AllowOpens().
  void RefuseOpensAfter(int n);
  void AllowOpens();
  // Consulted first for every transfer.
  void SetHandler(Handler handler);

  // --- Record ---
  std::vector<Event> Events() const;
  std::vector<Transfer> Transfers() const;
  // One line per event: "open 0", "close 0", "vendor B3 out 0000: 0F 03 ...",
  // "vendor B2 in 0000 len 10", "write: 16 00 ...", "read 512". Lines carry
  // " @N" with the link index when it is not 0.
  std::vector<std::string> Log() const;
  void Clear();

 private:
  class Link;
  std::optional<Response> Answer(const Transfer& transfer);
  bool NoteOpen(unsigned link);
  void NoteClose(unsigned link);

  friend class Link;
  std::string dir_;
  std::optional<ScopedEnv> device_dir_env_;
  mutable std::mutex mutex_;
  std::map<unsigned, std::unique_ptr<Link>> links_;
  std::vector<Event> events_;
  uint8_t bus_status_ = 1;
  std::deque<std::vector<uint8_t>> reads_;
  std::map<uint8_t, std::vector<uint8_t>> vendor_replies_;
  int transfers_seen_ = 0;
  std::vector<int> failing_;   // absolute transfer numbers that fail
  int opens_allowed_ = -1;     // -1: unlimited
  Handler handler_;
  int next_connection_ = 0;
};

// "0F 03 03" for bytes.
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace kvtest
