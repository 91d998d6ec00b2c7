// The shared readout sequences (triggered record, scan, roll) run by the
// layer over its own LAN reader: the same arithmetic and delivery as the
// KVLANDll exports, with reads that mend loss and vouch for every position.
#pragma once

#include <memory>
#include <string>

#include "common/command_packet.h"
#include "kv_records.h"
#include "libkvscope/lan_readout.h"
#include "libkvscope/trigger_check.h"
#include "readout/readout_sequences.h"
#include "readout/sample_groups.h"

namespace kvlayer {

// Reads of one record that may fail to show its trigger before it is refused.
constexpr int RECORD_READS = 3;

class LanSamplePath {
 public:
  // Reads over `link`; `timeout` and `bounds` as for LanReader.
  LanSamplePath(std::unique_ptr<DatagramLink> link, LanClock::duration timeout,
                WindowBounds bounds = {});
  LanSamplePath(const LanSamplePath&) = delete;
  LanSamplePath& operator=(const LanSamplePath&) = delete;

  // One triggered record as dsoLANGetData reads it, into `out`. With
  // `trigger` (null for a forced record) the record must show it: its
  // source channel crosses the level in the trigger's direction at the
  // trigger index, or the record is read again, RECORD_READS times in all.
  // KV_OK, or KV_ERR_GONE when the trigger address went unanswered for the
  // whole time-out, KV_ERR_DATA when positions of the read stayed without
  // two agreeing witnesses (*detail counts them) or no read showed the
  // trigger.
  int ReadRecord(const ReadControl& control, const kv::ChannelPointers& out, std::string* detail,
                 const TriggerCondition* trigger = nullptr);

  // Arms a roll (trigger address, read start) as dsoLANStartRoll does; the
  // instrument is told where to read when the first read goes out.
  int StartRoll(std::string* detail);
  // One scan or roll call as dsoLANGetScanData / dsoLANGetRollData make it,
  // reading at the position the sequence has reached. KV_OK with *result
  // the call's result (0 for a roll's first call, which only drops the
  // armed read); failures as ReadRecord.
  int Stream(bool roll, const kv::ChannelPointers& out, ReadControl& control, uint16_t* result,
             std::string* detail);

  // Sends a command that has no reply (prelude and request, COPIES times:
  // the commands sent this way are idempotent). False when none went out.
  bool Command(const kv::CommandPacket& packet);

  // The acquisition state code (status query 0x06, bits 2..0). KV_ERR_GONE
  // when no reply came within the time-out.
  int State(uint16_t* code, std::string* detail);

  // What the last read came to.
  const LanReadResult& last_read() const { return last_; }

 private:
  friend struct LayerPathCalls;
  int Outcome(uint16_t result, std::string* detail) const;
  kv::SamplePath Path();

  std::unique_ptr<DatagramLink> link_;
  LanReader reader_;
  uint32_t next_start_ = 0;  // where the next read begins, as the 0x13 request takes it
  bool unanswered_ = false;
  bool incomplete_ = false;
  LanReadResult last_;
};

}  // namespace kvlayer
