#include "sim/acquisition.h"

#include "sim/sample_memory.h"

#include <algorithm>

namespace kvsim {
namespace {

constexpr uint8_t PACK_BIT = 0x08;
constexpr uint8_t MEMORY_READY_BIT = 0x10;

}  // namespace

uint8_t Acquisition::StatusByte() const {
  return static_cast<uint8_t>(static_cast<uint8_t>(state_) | (pack_ ? PACK_BIT : 0) |
                              (memory_ready_ ? MEMORY_READY_BIT : 0));
}

void Acquisition::InitMemory() {
  if (state_ == AcqState::ROLLING) return;
  state_ = AcqState::IDLE;
  pack_ = false;
  memory_ready_ = false;
  trigger_.reset();
}

void Acquisition::StartCollect() {
  if (state_ == AcqState::ROLLING) return;
  state_ = AcqState::COLLECTING;
  pack_ = false;
  armed_ = false;
  forced_ = false;
  record_start_ = write_;
  trigger_.reset();
}

void Acquisition::Arm() {
  if (state_ == AcqState::IDLE || state_ == AcqState::COMPLETE) StartCollect();
  armed_ = true;
}

void Acquisition::Force() {
  if (state_ == AcqState::COLLECTING || state_ == AcqState::WAITING) forced_ = true;
}

void Acquisition::SetRoll(bool on) {
  if (on == (state_ == AcqState::ROLLING)) return;
  write_ = Now();
  state_ = on ? AcqState::ROLLING : AcqState::IDLE;
  pack_ = false;
  trigger_.reset();
}

void Acquisition::SetLengths(uint32_t pre, uint32_t post) {
  pre_ = pre;
  post_ = post;
}

void Acquisition::Step(const TriggerSearch& search) {
  memory_ready_ = true;
  switch (state_) {
    case AcqState::COLLECTING:
      write_ = record_start_ + pre_;
      if (armed_ || forced_) state_ = AcqState::WAITING;
      return;
    case AcqState::WAITING: {
      std::optional<int64_t> found = forced_ ? std::optional<int64_t>(write_) : search(write_);
      if (!found) return;
      trigger_ = found;
      state_ = AcqState::TRIGGERED;
      return;
    }
    case AcqState::TRIGGERED:
      write_ = *trigger_ + post_;
      state_ = AcqState::COMPLETE;
      pack_ = true;
      return;
    default:
      return;
  }
}

bool Acquisition::live() const {
  return state_ == AcqState::COLLECTING || state_ == AcqState::WAITING ||
         state_ == AcqState::ROLLING;
}

int64_t Acquisition::Now() const {
  return state_ == AcqState::COLLECTING ? record_start_ + pre_ : write_;
}

int64_t Acquisition::Reference() const {
  if (!trigger_) return Now();
  return *trigger_ + (static_cast<int64_t>(post_) - static_cast<int64_t>(pre_)) / 2;
}

uint32_t Acquisition::TriggerAddress() const {
  return AddressOf(trigger_.value_or(Now()) - TRIGGER_LEAD_IN);
}

std::chrono::steady_clock::duration ReadHold(const SampleRun& run,
                                             std::chrono::steady_clock::time_point now) {
  if (run.ready <= now) return std::chrono::steady_clock::duration::zero();
  return std::min<std::chrono::steady_clock::duration>(run.ready - now, READ_HOLD_LIMIT);
}

void Acquisition::SetReadStart(uint32_t address) { read_pointer_ = SampleAt(address, Reference()); }

SampleRun Acquisition::TakeRead() {
  SampleRun run{read_pointer_, read_length_ / 2};
  read_pointer_ += static_cast<int64_t>(run.groups);
  return run;
}

}  // namespace kvsim
