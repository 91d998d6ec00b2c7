// What the LAN and USB reply targets share: the decoders both libraries apply
// to a query reply, and the readouts both run, against an instrument whose
// every answer comes from the fuzz input (the trigger address reply, the bus
// status that sets the USB block size, whether each sample block arrives).
// Buffers are exactly as large as the libraries' own, so a decoder that reads
// past one is caught; the application's arrays are as large as the exports ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "readout/triggered_readout.h"
#include "tests/fuzz/fuzz_input.h"

// A receive buffer as a transfer leaves it: `size` bytes, zeroed first, with
// up to `arrived` bytes of the input at the start.
std::vector<uint8_t> Received(FuzzInput& input, size_t size, size_t arrived);

// A query reply: up to `arrived` bytes at the start of a zeroed 512-byte reply.
inline std::vector<uint8_t> TakeReply(FuzzInput& input, size_t arrived) {
  return Received(input, 512, arrived);
}

// The decoders of a query reply: counter, versions, and the held SwitchWord,
// which the steps planned from it must turn into the wanted one.
void DecodeQueryReply(const std::vector<uint8_t>& reply);

// A network settings record (at least 20 bytes) unpacks to settings that pack
// to the same record.
void CheckNetRecord(const uint8_t* record);

// `count` calibration values unpack from `bytes` and pack back to them.
void CheckCalibration(const uint8_t* bytes, size_t count);

// A ReadControl from the input (ReadLength below 4096), then up to four
// readout calls until the input ends, each | call | method | answers |. The call byte's low
// four bits choose it (modulo 7: triggered, interpolated, scan, accumulated
// scan, roll, roll window, roll start), its high four name channels without
// an array. The answers are what the call asks the instrument, in order: a
// trigger address reply | length % 4 | bytes |, and per sample read one byte
// per block, 0 for a block that fails. With `usb_blocks` each sample read
// starts with a bus status byte that sets the block size (64 for an even
// byte, else 512); without, every block is a 512-byte datagram.
// A record call must fill the arrays of the channels it delivers wholly with
// sample bytes and leave the others alone; after any other call every array
// position holds a sample byte or still its fill.
void FuzzReadouts(FuzzInput& input, const kv::ReadoutRules& rules, bool usb_blocks);
