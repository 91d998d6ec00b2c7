/*
 * Runs the read sequences of both links through the function pointers of a SamplePath, so nothing
 * here depends on how a link talks to its instrument. A sequence that positions a read asks for
 * the trigger address first, then sends read start and read length, and only then moves samples.
 * Triggered and interpolated records complete in one call. Scan and roll spread over many calls,
 * and the caller's ReadControl carries their state: ReadProgress 0 selects the first step, and a
 * failed read leaves it unchanged.
 */
#include "readout/readout_sequences.h"

#include "readout/stream_readout.h"

namespace kv {
namespace {

// First call of a scan: positions the read itself and delivers what follows
// the start point. A failed read leaves ReadProgress at 0.
uint16_t ReadScanStart(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                       ReadControl& control) {
  uint32_t trigger = path.read_trigger_address(path.context, index);
  if (trigger == TRIGGER_ADDRESS_UNANSWERED) return 0;
  ScanStart plan = PlanScanStart(trigger, control);
  ChannelArrays work;
  // Taken before anything is sent, so running out of memory leaves the instrument's read position
  // as it was.
  if (!TakeChannelArrays(plan.read_groups, false, &work)) return 0;
  path.set_read_start(path.context, index, plan.start);
  // The length command counts 2 units per group while the read below counts bytes: 100 groups give
  // a length of 200 and 100 * SAMPLE_GROUP_BYTES bytes.
  path.set_read_length(path.context, index, plan.read_groups * 2);
  uint16_t result =
      path.read_sample_blocks(path.context, index, WholeArrays(work.pointers, plan.read_groups),
                              plan.read_groups * SAMPLE_GROUP_BYTES, nullptr);
  if (result == 0) return 0;
  DeliverScanStart(plan, work.pointers, out, path.calls);
  control.ReadProgress = plan.progress;
  return result;
}

// One chunk from where the instrument's last read ended.
uint16_t ReadChunk(const SamplePath& path, uint16_t index,
                   FixedChannelArrays<CHUNK_SAMPLES>& chunk) {
  // No read start is sent: chunks join up only if no other call repositions the read between them.
  path.set_read_length(path.context, index, CHUNK_READ_LENGTH);
  return path.read_sample_blocks(path.context, index, chunk.Sinks(), CHUNK_BYTES, nullptr);
}

// First roll call after arming: reads the armed samples and drops them.
// Always 0; ReadProgress becomes 1 when the read succeeded.
uint16_t DiscardArmedRead(const SamplePath& path, uint16_t index, ReadControl& control) {
  FixedChannelArrays<ROLL_DISCARD_SAMPLES> discard;
  // Sends neither start nor length, relying on StartRoll having set both.
  if (path.read_sample_blocks(path.context, index, discard.Sinks(), ROLL_DISCARD_BYTES,
                              nullptr) != 0) {
    control.ReadProgress = ROLL_ARMED_PROGRESS;
  }
  return 0;
}

}  // namespace

uint16_t ReadTriggeredRecord(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                             const ReadControl& control) {
  TriggeredRecord record;
  if (!PrepareRecord(control, path.rules, &record)) return 0;
  uint32_t trigger = path.read_trigger_address(path.context, index);
  if (trigger == TRIGGER_ADDRESS_UNANSWERED) return 0;
  ReadWindow window = TriggeredReadWindow(trigger, control.ReadLength, control.TriggerPosition,
                                          path.rules.wrap_start);
  path.set_read_start(path.context, index, window.start);
  path.set_read_length(path.context, index, record.size.read_length);
  // The sinks need window.offset, which is known only once the trigger address has been answered.
  StreamSinks sinks = RecordSinks(record, window.offset, out);
  size_t filled = 0;
  uint16_t result = path.read_sample_blocks(path.context, index, sinks, record.size.byte_count, &filled);
  // Runs after a failed read too: `filled` is then short or 0, and the positions not reached are
  // zeroed instead of keeping old samples.
  FinishRecord(record, window.offset, sinks, filled, out, path.calls);
  return result;
}

uint16_t ReadInterpolatedRecord(const SamplePath& path, uint16_t index,
                                const ChannelPointers& out, const ReadControl& control,
                                uint32_t insert_method) {
  if (control.TimeBaseIndex > LAST_INTERPOLATED_TIME_BASE) {
    return ReadTriggeredRecord(path, index, out, control);
  }
  // Checked here as well as in ReadTriggeredRecord, so that a refused length returns before
  // InsertRecord can run.
  if (!PlanTriggeredRead(control.ReadLength)) return 0;
  ChannelArrays work;
  size_t samples = control.ReadLength + INSERT_SOURCE_EXTRA_BYTES / sizeof(uint16_t);
  if (!TakeChannelArrays(samples, true, &work)) return 0;
  uint16_t result = ReadTriggeredRecord(path, index, work.pointers, control);
  // Runs whatever the result, so `out` may be written even when 0 is returned.
  InsertRecord(work.pointers, out, control, insert_method, path.calls);
  return result;
}

uint16_t ScanCall(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                  ReadControl& control, bool accumulate) {
  if (control.ReadProgress == 0) return ReadScanStart(path, index, out, control);
  FixedChannelArrays<CHUNK_SAMPLES> chunk;
  uint16_t result = ReadChunk(path, index, chunk);
  if (result == 0) return 0;
  // Planned only after a successful read, so a failed chunk does not advance the scan.
  ScanChunk step = PlanScanChunk(control, accumulate);
  DeliverScanChunk(step, chunk.Pointers(), out, path.calls);
  control.ReadProgress = step.progress;
  return result;
}

uint16_t RollCall(const SamplePath& path, uint16_t index, const ChannelPointers& out,
                  ReadControl& control, bool accumulate) {
  if (control.ReadProgress == 0) return DiscardArmedRead(path, index, control);
  FixedChannelArrays<CHUNK_SAMPLES> chunk;
  uint16_t result = ReadChunk(path, index, chunk);
  if (result == 0) return 0;
  // ReadProgress stays as it is here; being nonzero already, it keeps later calls on the chunk
  // path.
  if (!accumulate) {
    DeliverRollChunk(chunk.Pointers(), out, path.calls);
    return result;
  }
  RollStep step = PlanRollWindow(control.ReadProgress);
  DeliverRollWindow(step, chunk.Pointers(), out, path.calls);
  control.ReadProgress = step.progress;
  return result;
}

uint16_t RunStream(StreamCall call, bool accumulate, const SamplePath& path, uint32_t device,
                   const ChannelPointers& out, ReadControl* control) {
  if (control == nullptr) return 0;
  return call(path, static_cast<uint16_t>(device), out, *control, accumulate);
}

uint16_t StartRoll(const SamplePath& path, uint16_t index) {
  uint32_t trigger = path.read_trigger_address(path.context, index);
  if (trigger == TRIGGER_ADDRESS_UNANSWERED) return 0;
  // Rounded down to a multiple of 512: trigger address 1300 starts the read at 1024. The first
  // RollCall then consumes this armed read.
  path.set_read_start(path.context, index, RollArmStart(trigger));
  return path.set_read_length(path.context, index, ROLL_ARM_READ_LENGTH);
}

}  // namespace kv
