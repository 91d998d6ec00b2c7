#include "lan/sample_path.h"

#include "common/readout_packets.h"
#include "lan/transport.h"

namespace kvlan {
namespace {

constexpr QueryPauses TRIGGER_ADDRESS_PAUSES{COMMAND_PAUSE_MS, COMMAND_PAUSE_MS};
constexpr size_t GROUPS_PER_DATAGRAM = MAX_REPLY_SIZE / kv::SAMPLE_GROUP_BYTES;
constexpr size_t TRIGGER_ADDRESS_BYTES = 3;

}  // namespace

uint32_t ReadTriggerAddress(uint16_t index) {
  Reply reply;
  // A missing reply is no address: reading from address 0 instead would hand
  // out another stretch of the memory as the record.
  if (Query(index, kv::QueryPacket(kv::QUERY_TRIGGER_ADDRESS), reply, TRIGGER_ADDRESS_PAUSES,
            TRIGGER_ADDRESS_BYTES) == 0) {
    return kv::TRIGGER_ADDRESS_UNANSWERED;
  }
  return kv::TriggerAddressFromReply(reply.data());
}

uint16_t SetReadStart(uint16_t index, uint32_t start) {
  return SendRequest(index, kv::ReadStartPacket(start), COMMAND_PAUSE_MS);
}

uint16_t SetReadLength(uint16_t index, uint32_t length) {
  return SendRequest(index, kv::ReadLengthPacket(length), COMMAND_PAUSE_MS);
}

uint16_t ReadSampleBlocks(uint16_t index, const kv::StreamSinks& sinks, uint32_t byte_count,
                          size_t* groups_filled) {
  if (groups_filled != nullptr) *groups_filled = 0;
  SendRequest(index, kv::ReadSamplesPacket(), COMMAND_PAUSE_MS);
  Reply datagram{};
  uint16_t result = 0;
  uint32_t datagrams = byte_count / MAX_REPLY_SIZE;
  for (uint32_t number = 0; number < datagrams; ++number) {
    // Samples come in whole datagrams: a short one has lost groups, and
    // taking it would shift every later group out of place.
    size_t length = 0;
    result = PollReply(index, datagram.data(), 1, &length) && length == MAX_REPLY_SIZE ? 1 : 0;
    if (result == 0) {
      if (number + 1 < datagrams) MarkLateDatagramsDue(index);  // the rest is on its way
      break;
    }
    kv::SplitSampleGroups(datagram.data(), GROUPS_PER_DATAGRAM, sinks,
                          number * GROUPS_PER_DATAGRAM);
    if (groups_filled != nullptr) *groups_filled += GROUPS_PER_DATAGRAM;
  }
  return result;
}

}  // namespace kvlan
