// A channel of a record as the bytes of :WAVeform:DATA?'s block, made a
// slice at a time straight into the answer, so serving a record costs a
// slice of memory, not a copy of the record in every form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "serve/scope.h"

namespace kvserve {

enum class WaveFormat { BYTE, WORD, REAL, ASCII };

// Takes the next bytes of an answer; false when the client is gone.
using AnswerWriter = std::function<bool(const char* data, size_t size)>;

struct WaveBlock {
  Record record;
  int channel = 0;  // in the record
  WaveFormat format = WaveFormat::BYTE;
  uint64_t count = 0;  // samples
};

// Bytes of the block's payload (without its header). ASCII is formatted
// once to count it, the samples being read a slice at a time. False when
// the record refuses the read.
bool WavePayloadSize(const WaveBlock& block, uint64_t* size);

// Writes the payload: little-endian codes as bytes or 16-bit words,
// 32-bit floats in volts, or volts as comma-separated text. False when the
// record refuses the read or `write` fails.
bool WriteWavePayload(const WaveBlock& block, const AnswerWriter& write);

}  // namespace kvserve
