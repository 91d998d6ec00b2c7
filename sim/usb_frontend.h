// The instrument's USB side: serves the device link q5102-N and answers the
// three driver transfers of every frame.
//
// - Vendor requests (0x222059), matched on request code, direction and value.
// - Bulk writes to pipe 0 (0x222051): one command packet each.
// - Bulk reads from pipe 1 (0x22204E): the 512-byte answer of the last query,
//   or the sample groups of the last 0x05 request, in pieces of the size read.
//   A read with nothing left to send fails, as a device that NAKs would.
//
// A bulk read answers at most MAX_BULK_READ bytes, so one frame carries a
// whole record of up to 4M samples; a host that asks for more gets a short
// read, as from a device that ends the transfer early, and reads on. Any other control code, pipe or request fails. Flash pieces go to the
// position after the previous piece of the same open, from 0 at each open.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "common/protocol_codes.h"
#include "platform/devlink_server.h"
#include "sim/faults.h"
#include "sim/model.h"

namespace kvsim {

constexpr uint32_t MAX_BULK_READ = 16u << 20;

// Over USB the second converter pair's samples arrive one position ahead of
// the first pair's; the USB readout takes them one position earlier.
constexpr int USB_PAIR_LEAD = 1;

struct UsbOptions {
  std::string directory;  // the device directory
  unsigned index = 0;     // N of q5102-N
  Faults faults;
};

class UsbFrontend : public kvplat::devlink::LinkHandler {
 public:
  UsbFrontend(Instrument& instrument, UsbOptions options);
  ~UsbFrontend() override;

  // Creates the link socket (the directory is made private if new). False
  // with the reason in *why when the link cannot be served.
  bool Start(std::string* why);
  // Closes every connection and removes the socket.
  void Stop();

  std::string link_name() const;
  const std::string& socket_path() const { return server_.socket_path(); }

  bool OnOpen(int id) override;
  kvplat::devlink::Response OnTransfer(int id, const kvplat::devlink::Request& request) override;
  void OnClose(int id) override;

 private:
  struct VendorSpec;
  struct Connection {
    size_t flash_write = 0;
    size_t flash_read = 0;
  };
  // What pipe 1 holds for the next bulk reads.
  struct PipeOne {
    ReplyKind kind = ReplyKind::NONE;
    std::vector<uint8_t> reply;
    SampleRun samples;
    uint64_t sent = 0;         // bytes taken so far
    bool delay_due = false;    // the reply delay comes before the first read
  };

  static const VendorSpec* FindVendor(uint8_t request, uint8_t direction, uint16_t value);
  kvplat::devlink::Response Vendor(int id, const kvplat::devlink::Request& request);
  kvplat::devlink::Response BulkWrite(const kvplat::devlink::Request& request);
  kvplat::devlink::Response BulkRead(const kvplat::devlink::Request& request);
  std::vector<uint8_t> TakeSamples(uint32_t size);

  Instrument& instrument_;
  UsbOptions options_;
  Sleeper sleeper_;
  std::map<int, Connection> connections_;
  PipeOne pipe_;
  int opens_ = 0;
  bool started_ = false;
  kvplat::devlink::LinkServer server_;
};

}  // namespace kvsim
