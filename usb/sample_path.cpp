#include "usb/sample_path.h"

#include <memory>
#include <new>

#include "common/readout_packets.h"
#include "usb/transport.h"

namespace kvusb {

uint32_t ReadTriggerAddress(uint16_t index) {
  uint8_t reply[REPLY_SIZE];
  if (!QueryDevice(index, kv::QUERY_TRIGGER_ADDRESS, reply)) return 0;
  return kv::TriggerAddressFromReply(reply);
}

uint16_t SetReadStart(uint16_t index, uint32_t start) {
  return SendCommand(index, kv::ReadStartPacket(start));
}

uint16_t SetReadLength(uint16_t index, uint32_t length) {
  return SendCommand(index, kv::ReadLengthPacket(length));
}

uint16_t ReadSampleBlocks(uint16_t index, const kv::StreamSinks& sinks,
                          uint32_t byte_count, size_t* groups_filled) {
  if (groups_filled != nullptr) *groups_filled = 0;
  uint16_t result = SendCommand(index, kv::ReadSamplesPacket());
  uint32_t block_size = BlockSizeForStatus(ReadBusStatus(index));
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return 0;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[block_size]());
  if (block == nullptr) {
    CloseDevice(handle);
    return 0;
  }
  size_t groups_per_block = block_size / kv::SAMPLE_GROUP_BYTES;
  uint32_t blocks = byte_count / block_size;
  for (uint32_t number = 0; number < blocks; ++number) {
    // A block that comes back short is a failed transfer: the rest of it
    // would be stale bytes from the block before.
    uint32_t returned = 0;
    result = BulkRead(handle, block.get(), block_size, &returned) && returned == block_size ? 1 : 0;
    if (result == 0) break;
    kv::SplitSampleGroups(block.get(), groups_per_block, sinks, number * groups_per_block);
    if (groups_filled != nullptr) *groups_filled += groups_per_block;
  }
  CloseDevice(handle);
  return result;
}

}  // namespace kvusb
