// The four device operations of the sample data path over LAN, each the
// prelude, one request and the pauses the instrument needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lan/connection.h"
#include "readout/readout_sequences.h"
#include "readout/sample_groups.h"

namespace kvlan {

// {0x17, 0x00}, 5 ms, one reply polled, 5 ms. Reply bytes 0 to 2 (LE);
// kv::TRIGGER_ADDRESS_UNANSWERED when no reply came.
uint32_t ReadTriggerAddress(uint16_t index);

// Read start (request 0x13 carries start - 1), then 5 ms. The send result.
uint16_t SetReadStart(uint16_t index, uint32_t start);

// Read length, 2 units per sample group (request 0x1B), then 5 ms.
uint16_t SetReadLength(uint16_t index, uint32_t length);

// {0x05, 0x00}, 5 ms, then byte_count / 512 replies polled into one 512-byte
// buffer (zero-filled first), datagram n split into the sinks from stream
// position n * 128; stops at the first time-out. A short datagram leaves the
// rest of the buffer from the datagram before it. Returns 1 when the last
// poll got a datagram, 0 when one timed out or none was due.
// `groups_filled`, when given, receives the number of groups that arrived.
uint16_t ReadSampleBlocks(uint16_t index, const kv::StreamSinks& sinks, uint32_t byte_count,
                          size_t* groups_filled = nullptr);

// The LAN sample path the shared readout sequences run on.
inline constexpr kv::SamplePath LAN_SAMPLE_PATH =
    kv::IndexedPath<ReadTriggerAddress, SetReadStart, SetReadLength, ReadSampleBlocks>(
        kv::LAN_READOUT_RULES, kv::KVSOFT_CALLS);

// A readout can run: the record is given and the device index names an open slot.
inline bool ReadoutUsable(uint32_t device, const ReadControl* control) {
  return control != nullptr && ConnectionSlot(device) != nullptr;
}

}  // namespace kvlan
