// The circular sample memory: 2^24 positions of 4-byte sample groups, one
// byte per converter slot. Nothing is stored. The instrument samples without
// pause; sample number n lies at position n mod 2^24, and a group is rendered
// from the signal sources when it is read, a block at a time.
//
// A byte is the slot's channel in screen counts: position + volts / (volts
// per division) * codes per division (the instrument profile), rounded and clamped to 0..255. The position comes from
// the channel's 12-bit level through the calibration row of its current
// volts-per-division step. When both slots of a pair sample the same channel,
// the second one samples half a sample later (the pair interleaves).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "sim/calibration.h"
#include "sim/dds.h"
#include "sim/signal_source.h"
#include "sim/switch_word.h"

namespace kvsim {

constexpr int64_t MEMORY_POSITIONS = int64_t{1} << 24;
constexpr uint32_t ADDRESS_MASK = static_cast<uint32_t>(MEMORY_POSITIONS - 1);
constexpr unsigned CHANNELS = 4;
constexpr unsigned GROUP_SIZE = 4;

inline uint32_t AddressOf(int64_t sample) { return static_cast<uint32_t>(sample) & ADDRESS_MASK; }

// The sample number at `address` that lies nearest `reference` (at most
// 2^23 before it or 2^23 - 1 after it).
int64_t SampleAt(uint32_t address, int64_t reference);

using Signals = std::array<SignalConfig, CHANNELS>;

// Volts to screen counts: position + volts * counts_per_volt, rounded, 0..255.
struct ScreenScale {
  double position = 0.0;
  double counts_per_volt = 0.0;
  uint8_t operator()(double volts) const;
};

class SampleMemory {
 public:
  // Reads the instrument's input configuration, calibration and signal
  // generator through the references, which must outlive this object.
  SampleMemory(const InputConfig& inputs, const Calibration& calibration, const Dds& dds,
               const Signals& signals, uint64_t seed);

  Timeline& timeline() { return timeline_; }
  const Timeline& timeline() const { return timeline_; }
  const SignalConfig& signal(unsigned channel) const { return signals_[channel]; }

  uint16_t level(unsigned channel) const { return levels_[channel]; }
  void SetLevel(unsigned channel, uint16_t level) { levels_[channel] = level & 0x0FFF; }
  // The position the channel's level stands for at its current step.
  double Position(unsigned channel) const;

  // Screen counts of `channel` at the run's instants.
  void RenderChannel(unsigned channel, const Instants& run, uint8_t* out) const;
  // `count` groups for sample numbers first, first + 1, ...; slots 2 and 3
  // take their samples `pair_lead` sample numbers later than slots 0 and 1.
  void FillGroups(int64_t first, size_t count, int pair_lead, uint8_t* out) const;

  // Lowest and highest screen count the channel can show.
  std::pair<int, int> CountRange(unsigned channel) const;
  // Cycles per second of the channel's signal; 0 for noise and DC.
  double Frequency(unsigned channel) const;
  // Samples for which the channel holds one value: the signal generator
  // plays each table point for 1 / (point rate x sample interval) samples;
  // every other source may change at every sample (1).
  double HoldSamples(unsigned channel) const;

 private:
  ScreenScale Scale(unsigned channel) const;

  const InputConfig& inputs_;
  const Calibration& calibration_;
  const Dds& dds_;
  Signals signals_;
  uint64_t seed_;
  Timeline timeline_;
  std::array<uint16_t, CHANNELS> levels_{};
};

}  // namespace kvsim
