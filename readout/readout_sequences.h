// The readout sequences both links run: a triggered record, an interpolated
// record, the scan and roll calls and the roll arming. Each link passes its
// own four device operations and readout rules; KVSoftDll comes in as calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readout/readout_delivery.h"
#include "readout/sample_groups.h"
#include "kv_records.h"

namespace kv {

// What read_trigger_address gives for a query that went unanswered: no
// 24-bit address. A sequence that sees it reads nothing and returns 0.
constexpr uint32_t TRIGGER_ADDRESS_UNANSWERED = 0xFFFFFFFFu;

// The sample data path of one link. Every operation gets the path's
// `context` first: the exports' paths need none (null), a path that holds a
// link open across operations passes its link there.
struct SamplePath {
  // The instrument's 24-bit trigger address, or TRIGGER_ADDRESS_UNANSWERED
  // where the link can tell that no reply came.
  uint32_t (*read_trigger_address)(void* context, uint16_t index);
  // Where the next sample read begins; 1 when the command went out.
  uint16_t (*set_read_start)(void* context, uint16_t index, uint32_t start);
  // How much the next read moves, 2 units per sample group; 1 when sent.
  uint16_t (*set_read_length)(void* context, uint16_t index, uint32_t length);
  // Reads byte_count bytes of sample groups into the sinks; 1 when the last
  // transfer made succeeded. `groups_filled` (when given) receives the
  // number of groups that arrived.
  uint16_t (*read_sample_blocks)(void* context, uint16_t index, const StreamSinks& sinks,
                                 uint32_t byte_count, size_t* groups_filled);
  ReadoutRules rules;
  SoftCalls calls;
  void* context = nullptr;
};

// The path of a link whose operations are plain functions of the device
// index (the exports'): they take no context.
template <uint32_t (*TRIGGER)(uint16_t), uint16_t (*START)(uint16_t, uint32_t),
          uint16_t (*LENGTH)(uint16_t, uint32_t),
          uint16_t (*BLOCKS)(uint16_t, const StreamSinks&, uint32_t, size_t*)>
constexpr SamplePath IndexedPath(ReadoutRules rules, SoftCalls calls) {
  return SamplePath{
      .read_trigger_address = [](void*, uint16_t index) { return TRIGGER(index); },
      .set_read_start = [](void*, uint16_t index, uint32_t start) { return START(index, start); },
      .set_read_length = [](void*, uint16_t index, uint32_t length) { return LENGTH(index, length); },
      .read_sample_blocks = [](void*, uint16_t index, const StreamSinks& sinks, uint32_t bytes,
                               size_t* filled) { return BLOCKS(index, sinks, bytes, filled); },
      .rules = rules,
      .calls = calls};
}

// One triggered record into `out`: position the read around the trigger
// address, read the record with its lead-in, then copy or merge each
// channel. Positions the read did not fill read as 0. Returns the result of
// the sample read; 0 without touching the device when the read cannot be
// expressed or its work arrays cannot be had, and 0 without reading when
// the trigger address went unanswered.
uint16_t ReadTriggeredRecord(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                             const ReadControl& control);

// A triggered record, interpolated at time-base steps up to
// LAST_INTERPOLATED_TIME_BASE (above them exactly ReadTriggeredRecord).
uint16_t ReadInterpolatedRecord(const SamplePath& path, uint16_t index,
                                const ChannelPointers& out, const ReadControl& control,
                                uint32_t insert_method);

// One scan call: the first (ReadProgress 0) positions the read itself, later
// ones read one chunk. `accumulate`: the record builds up in the arrays.
uint16_t ScanCall(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                  ReadControl& control, bool accumulate);

// One roll call: the first (ReadProgress 0) drops the armed read and returns
// 0, later ones read one chunk. `accumulate`: keep the sliding window.
uint16_t RollCall(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                  ReadControl& control, bool accumulate);

// A scan or roll sequence call: ScanCall or RollCall.
using StreamCall = uint16_t (*)(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                                ReadControl& control, bool accumulate);

// One streaming export's work: `call` on the link's `path` for the device
// (low 16 bits of `device` count). 0 without touching the device when there
// is no ReadControl.
uint16_t RunStream(StreamCall call, bool accumulate, const SamplePath& path, uint32_t device,
                   const ChannelPointers& out, ReadControl* control);

// Arms a roll: read start at the trigger address down to a multiple of 512,
// read length for the armed groups. Returns the read-length result; 0 with
// nothing sent when the trigger address went unanswered.
uint16_t StartRoll(const SamplePath& path, uint16_t index);

}  // namespace kv
