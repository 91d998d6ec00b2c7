// The layer's own road to a USB instrument: one device link held open across
// the transfers of many steps (start, state queries, a whole readout), where
// each export opens and closes the link around every command. The bytes are
// the exports' bytes (common/): each command still goes after the bus-mode
// exchange, each query is answered in blocks of the link's block size, and
// a sample read is announced with 0x05 as always. What differs is the
// transport: a read moves in transfers of up to LARGE_READ bytes, which the
// link carries as one frame (device link) or several bulk transfers in flight
// (libusb).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/command_packet.h"
#include "platform/win32.h"
#include "readout/sample_groups.h"

namespace kvlayer {

// Bytes of one sample transfer. The Windows driver is given one block per
// transfer, as the exports give it: the layer knows its bulk reads only by
// that pattern. Elsewhere 1 MiB: a transfer is held twice while it moves (the
// link's whole response, then this session's buffer), and at 1 MiB a frame's
// own cost is already lost in its bytes, while 16 MiB put 32 MiB on top of a
// 4M x 4 record's 32 MiB of codes.
#if defined(_WIN32)
constexpr uint32_t LARGE_READ = 0;  // one block per transfer
#else
constexpr uint32_t LARGE_READ = 1u << 20;
#endif

class UsbSession {
 public:
  explicit UsbSession(uint16_t index) : index_(index) {}
  ~UsbSession() { Close(); }
  UsbSession(const UsbSession&) = delete;
  UsbSession& operator=(const UsbSession&) = delete;

  uint16_t index() const { return index_; }

  // Closes the link; the next transfer opens it again.
  void Close();
  // Closes the link and lets the instrument go, so that KVHardDll's own
  // open of it (another copy of the platform calls) can claim it at once.
  void Release();

  // Bus mode 1 (0xB3 with code 3, 0xB2 read back), then the packet on pipe 0.
  // False when the link cannot be opened or a transfer fails.
  bool Command(const kv::CommandPacket& packet);

  // 0xB3 with the bus code (3 for mode 1, 1 for mode 4), then 0xB2 read back.
  bool SelectBus(uint8_t code);

  // The packet on pipe 0 alone (the bus mode already selected).
  bool Write(const kv::CommandPacket& packet);

  // The bus status byte (0xB2): nonzero on a high-speed link.
  bool BusStatus(uint8_t* status);

  // One bulk read of exactly `size` bytes on pipe 1; a short one fails.
  bool Read(void* buffer, uint32_t size);

  // A vendor request with `value` and a data stage of `size` bytes, sent
  // (direction 0) or received in full (direction 1).
  bool Vendor(uint8_t request, uint16_t value, uint8_t direction, uint8_t* data, uint32_t size);

  // {code, 0} by Command, the block size from 0xB2, then the 512-byte reply
  // in blocks; `reply` (512 bytes) receives the first block, zero beyond it.
  // False, `reply` untouched, when any transfer fails or comes back short.
  bool Query(uint8_t code, uint8_t* reply);

  // 0x05 by Command, the block size from 0xB2, then byte_count rounded down
  // to whole blocks in transfers of up to LARGE_READ bytes, split into the
  // sinks from stream position 0. A transfer that fails or brings fewer
  // bytes than asked ends the read: false, with *groups_filled (when given)
  // the groups that arrived before it.
  bool ReadSamples(const kv::StreamSinks& sinks, uint32_t byte_count, size_t* groups_filled);

  // What the session did since it was made: link opens and driver transfers.
  uint64_t opens() const { return opens_; }
  uint64_t transfers() const { return transfers_; }

 private:
  bool Ready();
  bool Transfer(uint32_t code, uint32_t pipe_or_none, const void* header, uint32_t header_size,
                void* data, uint32_t size, uint32_t* returned);
  bool BlockSize(uint32_t* size);
  // Ends the link after a failed transfer: its stream may be out of step.
  bool Broken();

  uint16_t index_;
  kvplat::HANDLE handle_ = nullptr;
  std::vector<uint8_t> buffer_;  // one sample transfer, kept between reads
  uint64_t opens_ = 0;
  uint64_t transfers_ = 0;
};

}  // namespace kvlayer
