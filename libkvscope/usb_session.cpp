/*
 * Carries the instrument's commands, queries and sample reads over one device handle that is
 * opened on first use. All driver traffic goes through Transfer, which opens the link when needed
 * and closes it when the driver reports an error; Vendor and Read also close it on a short answer.
 * Nothing is retried here: the failed call returns false and the next transfer opens a new link.
 * There is no locking, so the steps of one exchange must not be interleaved with another's.
 */
#include "libkvscope/usb_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/protocol_codes.h"
#include "common/readout_packets.h"
#include "common/usb_setup.h"
#if !defined(_WIN32)
#include "platform/link_backend.h"
#endif
#include "readout/triggered_readout.h"

namespace kvlayer {
namespace {

constexpr uint32_t BUS_BUFFER_SIZE = 10;
constexpr uint8_t BUS_MODE_COMMAND_CODE = 3;  // bus mode 1, before every bulk command
constexpr uint32_t REPLY_SIZE = 512;
constexpr uint32_t HIGH_SPEED_BLOCK = 512;
constexpr uint32_t FULL_SPEED_BLOCK = 64;
constexpr uint8_t DIRECTION_OUT = 0;
constexpr uint8_t DIRECTION_IN = 1;
constexpr uint8_t VENDOR_DEVICE_OUT = 0x40;  // bmRequestType: vendor, device, host to device
constexpr uint8_t DIRECTION_IN_BIT = 0x80;
constexpr uint32_t NO_PIPE = UINT32_MAX;

// Bytes of each transfer of a read of `blocks` blocks of `block` bytes.
uint32_t TransferSize(uint32_t block, uint32_t blocks) {
  // With LARGE_READ at 0 the division below would give 0 and the read loop would never advance, so
  // one block is the minimum. With 1 MiB and 512-byte blocks the cap is 2048 blocks: 3000 blocks
  // give 1048576 bytes, 5 blocks give 2560.
  if (LARGE_READ < block) return block;
  return std::min(blocks, LARGE_READ / block) * block;
}

}  // namespace

void UsbSession::Close() {
  if (handle_ != nullptr) kvplat::CloseHandle(handle_);
  handle_ = nullptr;
}

void UsbSession::Release() {
  Close();
#if !defined(_WIN32)
  kvplat::link::ReleaseIdleInstruments();
#endif
}

bool UsbSession::Ready() {
  if (handle_ != nullptr) return true;
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\q5102-%u", static_cast<unsigned>(index_));
  kvplat::HANDLE handle = kvplat::CreateFileA(path, kvplat::GENERIC_WRITE, kvplat::FILE_SHARE_WRITE,
                                              nullptr, kvplat::OPEN_EXISTING, 0, nullptr);
  // handle_ stays null on failure, so a later transfer tries the open again.
  if (handle == kvplat::INVALID_HANDLE_VALUE || handle == nullptr) return false;
  handle_ = handle;
  ++opens_;
  return true;
}

// The result is false by design, so a caller can end a failed check with `|| Broken()`.
bool UsbSession::Broken() {
  Close();
  return false;
}

bool UsbSession::Transfer(uint32_t code, uint32_t pipe, const void* header, uint32_t header_size,
                          void* data, uint32_t size, uint32_t* returned) {
  if (!Ready()) return false;
  ++transfers_;
  uint32_t pipe_number = pipe;
  // A vendor request passes its header as the driver's input, a bulk transfer passes the pipe
  // number. The payload travels in `data` either way, even for a bulk write.
  void* in = pipe == NO_PIPE ? const_cast<void*>(header) : &pipe_number;
  kvplat::DWORD in_size = pipe == NO_PIPE ? header_size : sizeof pipe_number;
  kvplat::DWORD count = 0;
  if (kvplat::DeviceIoControl(handle_, code, in, in_size, data, size, &count, nullptr) == 0) {
    return Broken();
  }
  *returned = count;
  return true;
}

bool UsbSession::Vendor(uint8_t request, uint16_t value, uint8_t direction, uint8_t* data,
                        uint32_t size) {
  kv::UsbSetup setup;
  setup.request_type = static_cast<uint8_t>(VENDOR_DEVICE_OUT | (direction ? DIRECTION_IN_BIT : 0));
  setup.request = request;
  setup.value = value;
  // The setup carries the length in 16 bits, so `size` must not exceed 65535.
  setup.length = static_cast<uint16_t>(size);
  uint8_t header[kv::VENDOR_HEADER_SIZE];
  kv::VendorHeaderFromSetup(setup, header);
  uint32_t returned = 0;
  if (!Transfer(kv::IOCTL_VENDOR_REQUEST, NO_PIPE, header, sizeof header, data, size, &returned)) {
    return false;
  }
  return direction == DIRECTION_OUT || returned == size || Broken();
}

bool UsbSession::Read(void* buffer, uint32_t size) {
  uint32_t returned = 0;
  if (!Transfer(kv::IOCTL_BULK_READ, kv::READ_PIPE, nullptr, 0, buffer, size, &returned)) {
    return false;
  }
  // A short transfer is a failed one: the rest of the buffer would be stale.
  return returned == size || Broken();
}

bool UsbSession::BusStatus(uint8_t* status) {
  uint8_t reply[BUS_BUFFER_SIZE] = {};
  if (!Vendor(kv::REQUEST_BUS_STATUS, 0, DIRECTION_IN, reply, sizeof reply)) return false;
  *status = reply[0];
  return true;
}

bool UsbSession::BlockSize(uint32_t* size) {
  uint8_t status = 0;
  // Asked anew for each exchange rather than cached, so the size fits the link even after a
  // reopen.
  if (!BusStatus(&status)) return false;
  *size = status != 0 ? HIGH_SPEED_BLOCK : FULL_SPEED_BLOCK;
  return true;
}

bool UsbSession::SelectBus(uint8_t code) {
  // The bytes after the first four are zero. The same buffer then takes the status answer, whose
  // content is dropped; only its full arrival counts.
  uint8_t bus[BUS_BUFFER_SIZE] = {0x0F, code, code, code};
  return Vendor(kv::REQUEST_BUS_MODE, 0, DIRECTION_OUT, bus, sizeof bus) &&
         Vendor(kv::REQUEST_BUS_STATUS, 0, DIRECTION_IN, bus, sizeof bus);
}

bool UsbSession::Write(const kv::CommandPacket& packet) {
  uint32_t returned = 0;
  return Transfer(kv::IOCTL_BULK_WRITE, kv::WRITE_PIPE, nullptr, 0,
                  const_cast<uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size()),
                  &returned);
}

bool UsbSession::Command(const kv::CommandPacket& packet) {
  return SelectBus(BUS_MODE_COMMAND_CODE) && Write(packet);
}

bool UsbSession::Query(uint8_t code, uint8_t* reply) {
  uint32_t block = 0;
  if (!Command(kv::QueryPacket(code)) || !BlockSize(&block)) return false;
  uint8_t blocks[REPLY_SIZE];
  // The whole reply is drained although only the first block is kept: one read at 512 bytes, eight
  // at 64. Bytes left unread would turn up in the next read.
  for (uint32_t at = 0; at < REPLY_SIZE; at += block) {
    if (!Read(blocks + at, block)) return false;
  }
  std::memset(reply, 0, REPLY_SIZE);
  std::memcpy(reply, blocks, block);
  return true;
}

bool UsbSession::ReadSamples(const kv::StreamSinks& sinks, uint32_t byte_count,
                             size_t* groups_filled) {
  size_t filled = 0;
  // Cleared before the first transfer, so an early failure reports no groups.
  if (groups_filled != nullptr) *groups_filled = 0;
  uint32_t block = 0;
  if (!Command(kv::ReadSamplesPacket()) || !BlockSize(&block)) return false;
  // The remainder is dropped: 1000 bytes at a block of 512 make one block.
  uint32_t blocks = byte_count / block;
  uint32_t piece = TransferSize(block, blocks);
  if (blocks > 0 && buffer_.size() < piece) {
    try {
      buffer_.assign(piece, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  for (uint32_t done = 0; done < blocks;) {
    // The last transfer may be smaller: 5000 blocks in pieces of 2048 go as 2048, 2048 and 904.
    uint32_t size = std::min(blocks - done, piece / block) * block;
    if (!Read(buffer_.data(), size)) return false;
    size_t groups = size / kv::SAMPLE_GROUP_BYTES;
    // `filled` is the stream position of this piece, so it advances only after the split.
    kv::SplitSampleGroups(buffer_.data(), groups, sinks, filled);
    filled += groups;
    if (groups_filled != nullptr) *groups_filled = filled;
    done += size / block;
  }
  return true;
}

}  // namespace kvlayer
