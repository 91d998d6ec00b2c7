// Triggered captures, and roll and scan streaming, through a Scope's exports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/recording.h"
#include "cli/sample_writer.h"
#include "cli/scope.h"

namespace kvscope {

constexpr uint16_t MAX_VOLT_DIV = 8;
constexpr uint16_t MAX_TIME_BASE = 37;
constexpr uint32_t MAX_RECORD = 4u << 20;  // samples per channel
constexpr size_t ROLL_CHUNK = 32;          // new samples per channel per roll read

struct Record {
  std::array<std::vector<uint16_t>, CHANNELS> channels;
  bool forced = false;     // no trigger came in time; the record was forced
  unsigned attempts = 0;   // readouts it took
};

// Sends the whole configuration (channels, positions, trigger, sample rate,
// record length). False with *why naming the command that failed.
bool Configure(const Scope& scope, const CaptureSettings& settings, std::string* why);

// Starts a record, waits for it (forcing the trigger after the time-out) and
// reads it out, repeating a failed readout up to `retries` times.
bool CaptureRecord(const Scope& scope, const CaptureSettings& settings, unsigned retries,
                   Record* record, std::string* why);

enum class StreamKind { ROLL, SCAN };

struct StreamStats {
  uint64_t samples = 0;  // per channel, delivered to the sink
  uint64_t gaps = 0;     // chunk reads that failed: one chunk lost each
};

// Called with each chunk as it arrives; false stops the stream (a write error).
using ChunkSink = std::function<bool(const ChannelBlocks& blocks, size_t count, std::string* why)>;

// Streams until `samples` per channel have arrived or SIGINT/SIGTERM,
// handing every chunk to `sink`; the instrument's own pace sets how long
// that takes. A roll arms roll mode, reads whole chunks of ROLL_CHUNK and
// switches roll mode off again on every path. A scan starts a record of
// `samples` (at most UINT32_MAX) without a trigger and reads it as it grows,
// from the moment it started (the trigger position is taken as 0). False
// with *why when arming failed, the instrument stopped answering or the sink
// failed; stats count what arrived either way.
bool StreamSamples(const Scope& scope, const CaptureSettings& settings, StreamKind kind,
                   uint64_t samples, const ChunkSink& sink, StreamStats* stats, std::string* why);

}  // namespace kvscope
