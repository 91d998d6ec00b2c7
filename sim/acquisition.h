// The acquisition state machine and the read path of the sample memory.
//
// The instrument samples without pause; the write position is the number of
// the next sample it writes. A start (0x03) begins a record there; the record
// collects its pre-trigger samples, waits for the trigger once armed (0x04)
// or forced (0x02), then collects its post-trigger samples and is complete.
// Each status query reports the state and then moves the acquisition one
// stage on, so a client that polls sees every stage in order:
//
//   state 1 COLLECTING -> 2 WAITING (armed) -> 3 TRIGGERED -> 4 COMPLETE
//
// State 0 is IDLE (power-up, after 0x18) and 5 ROLLING (roll mode on, the
// instrument streams without records). The status byte carries the state in
// bits 2..0, the pack bit 3 (a complete record is ready) and bit 4 (sample
// memory initialised; 0x18 clears it until the next status query).
//
// The trigger address names the position 512 before the trigger sample (or,
// before a trigger, before the write position): a readout skips that
// 512-position lead-in. A read start maps a 24-bit address to the sample
// number nearest the record; every 0x05 request streams the read length from
// the read pointer and moves the pointer past it, so reads continue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kvsim {

enum class AcqState : uint8_t {
  IDLE = 0,
  COLLECTING = 1,
  WAITING = 2,
  TRIGGERED = 3,
  COMPLETE = 4,
  ROLLING = 5,
};

constexpr int64_t TRIGGER_LEAD_IN = 512;

// The first trigger at or after a sample number, or none.
using TriggerSearch = std::function<std::optional<int64_t>(int64_t from)>;

// Sample groups a 0x05 request streams. While the instrument is sampling
// (a scan or a roll) its samples are taken in real time: the run is complete
// at `ready` (a steady-clock time), and a read of it waits until then, at
// most READ_HOLD_LIMIT.
struct SampleRun {
  int64_t first = 0;
  uint64_t groups = 0;
  std::chrono::steady_clock::time_point ready{};
};

// Longest a read is held for samples not yet taken: below the link
// time-outs, so a slow time base never makes a read time out. A run that
// needs longer is served after the limit, ahead of real time.
constexpr std::chrono::milliseconds READ_HOLD_LIMIT{50};

// How long to hold a read of `run` that arrived at `now`.
std::chrono::steady_clock::duration ReadHold(const SampleRun& run,
                                             std::chrono::steady_clock::time_point now);

class Acquisition {
 public:
  uint8_t StatusByte() const;

  void InitMemory();      // 0x18
  void StartCollect();    // 0x03
  void Arm();             // 0x04; starts a record first when none is running
  void Force();           // 0x02
  void SetRoll(bool on);  // 0x19
  bool rolling() const { return state_ == AcqState::ROLLING; }
  // Sampling in real time with no record frozen: collecting, waiting for
  // the trigger (a scan reads here) or rolling.
  bool live() const;
  // The sample the instrument would write now.
  int64_t CurrentSample() const { return Now(); }
  // Pre- and post-trigger sample counts (0x0F).
  void SetLengths(uint32_t pre, uint32_t post);

  // One stage on; `search` finds the trigger while waiting.
  void Step(const TriggerSearch& search);

  int64_t write_position() const { return write_; }
  std::optional<int64_t> trigger() const { return trigger_; }
  // Reply of query 0x17 (24 bits).
  uint32_t TriggerAddress() const;

  void SetReadStart(uint32_t address);
  void SetReadLength(uint32_t units) { read_length_ = units; }
  // The run a 0x05 request streams (read length / 2 groups); moves the pointer past it.
  SampleRun TakeRead();

 private:
  // The sample the instrument would write now.
  int64_t Now() const;
  // Where addresses are resolved: the middle of a triggered record, else now.
  int64_t Reference() const;

  AcqState state_ = AcqState::IDLE;
  bool pack_ = false;
  bool memory_ready_ = true;
  bool armed_ = false;
  bool forced_ = false;
  uint32_t pre_ = 2048;
  uint32_t post_ = 2048;
  int64_t write_ = 0;
  int64_t record_start_ = 0;
  std::optional<int64_t> trigger_;
  int64_t read_pointer_ = 0;
  uint32_t read_length_ = 0;
};

}  // namespace kvsim
