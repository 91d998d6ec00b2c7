#include "sim/model.h"

#include <algorithm>
#include <cmath>

#include "common/instrument_profile.h"

namespace kvsim {
namespace {

constexpr double COUNTER_GATE_SECONDS = 0.5;  // the counter counts edges for half a second
constexpr uint8_t COUNTER_RESET_BIT = 0x02;
constexpr uint8_t COUNTER_RUN_BIT = 0x01;
// Furthest a live run's completion is placed from its start (a year).
constexpr double MAX_RUN_WAIT_SECONDS = 365.0 * 24 * 3600;

}  // namespace

Signals DefaultSignals() {
  return {{
      {Shape::SINE, 1000.0, 2.0},
      {Shape::SQUARE, 2000.0, 1.0},
      {Shape::TRIANGLE, 500.0, 1.5},
      {Shape::DDS, 0.0, 0.0},
  }};
}

Model::Model(const ModelConfig& config)
    : memory_(inputs_, calibration_, dds_, config.signals, config.seed),
      hard_info_(FactoryHardInfo(config.serial, config.blank_info)),
      full_speed_(config.full_speed) {
  memory_.timeline().SetInterval(0, SampleInterval());
}

double Model::SampleInterval() const {
  double divisor = std::max(1.0, 1.0 - static_cast<double>(settings_.rate_counter));
  return divisor / kv::DefaultProfile().converter_clock_hz;
}

void Model::SetRoll(bool on) {
  bool was = acquisition_.rolling();
  acquisition_.SetRoll(on);
  if (on && !was) StartClock();
}

// A start begins a record that samples in real time until it is frozen; a
// scan reads it as it grows. In roll mode the start changes nothing.
void Model::StartCollect() {
  if (acquisition_.rolling()) return;
  acquisition_.StartCollect();
  StartClock();
}

void Model::StartClock() {
  clock_epoch_ = std::chrono::steady_clock::now();
  clock_epoch_sample_ = acquisition_.CurrentSample();
}

std::chrono::steady_clock::time_point Model::RunReady(const SampleRun& run) const {
  double taken = static_cast<double>(run.first + static_cast<int64_t>(run.groups) - clock_epoch_sample_);
  // Long runs at slow rates lie centuries away: clamped so the clock's count cannot overflow.
  double seconds = std::clamp(taken * SampleInterval(), -MAX_RUN_WAIT_SECONDS, MAX_RUN_WAIT_SECONDS);
  return clock_epoch_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
}

std::optional<int64_t> Model::SearchTrigger(int64_t from) const {
  std::optional<unsigned> channel = inputs_.TriggerChannel();
  if (!channel) return std::nullopt;  // the external input is not connected
  return FindTrigger(memory_, *channel, settings_.trigger_count, settings_.trigger_mode.falling, from);
}

uint32_t Model::CounterValue() const {
  std::optional<unsigned> channel = inputs_.TriggerChannel();
  if ((settings_.counter_control & COUNTER_RESET_BIT) || !(settings_.counter_control & COUNTER_RUN_BIT) ||
      !channel) {
    return 0;
  }
  return static_cast<uint32_t>(std::floor(memory_.Frequency(*channel) * COUNTER_GATE_SECONDS));
}

}  // namespace kvsim
