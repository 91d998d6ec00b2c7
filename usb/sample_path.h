// The four device operations of the sample data path over USB. Each one
// opens the device link itself, transfers and closes it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readout/readout_delivery.h"
#include "readout/readout_sequences.h"
#include "readout/sample_groups.h"

namespace kvusb {

// The instrument's 24-bit trigger address (query 0x17); 0 when the query fails.
uint32_t ReadTriggerAddress(uint16_t index);

// Where the next sample read begins (command 0x13 carries start - 1).
// 1 when the command was written, else 0.
uint16_t SetReadStart(uint16_t index, uint32_t start);

// How much the next sample read moves, 2 units per sample group (command 0x1B).
uint16_t SetReadLength(uint16_t index, uint32_t length);

// Sends command 0x05, then reads byte_count / ReadBlockSize whole blocks on a
// new open, splitting block b into the sinks from stream position
// b × groups per block, and stops at the first failed read (a block that
// brings fewer bytes than asked counts as failed). Returns 1 when the
// last transfer made succeeded (the command when no block was due), 0 when it
// failed or a link could not be opened. `groups_filled`, when given, receives
// the number of sample groups that arrived.
uint16_t ReadSampleBlocks(uint16_t index, const kv::StreamSinks& sinks,
                          uint32_t byte_count, size_t* groups_filled = nullptr);

// The USB sample path the shared readout sequences run on.
inline constexpr kv::SamplePath USB_SAMPLE_PATH =
    kv::IndexedPath<ReadTriggerAddress, SetReadStart, SetReadLength, ReadSampleBlocks>(
        kv::USB_READOUT_RULES, kv::KVSOFT_CALLS);

}  // namespace kvusb
