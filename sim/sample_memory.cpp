#include "sim/sample_memory.h"

#include <algorithm>
#include <cmath>

namespace kvsim {
namespace {

constexpr size_t RENDER_BLOCK = 1024;
constexpr unsigned POWER_UP_POSITION = 128;
constexpr double SECOND_CONVERTER_DELAY = 0.5;  // samples

}  // namespace

int64_t SampleAt(uint32_t address, int64_t reference) {
  int64_t delta = static_cast<int64_t>((address - AddressOf(reference)) & ADDRESS_MASK);
  if (delta >= MEMORY_POSITIONS / 2) delta -= MEMORY_POSITIONS;
  return reference + delta;
}

SampleMemory::SampleMemory(const InputConfig& inputs, const Calibration& calibration,
                           const Dds& dds, const Signals& signals, uint64_t seed)
    : inputs_(inputs), calibration_(calibration), dds_(dds), signals_(signals), seed_(seed) {
  for (unsigned channel = 0; channel < CHANNELS; ++channel) {
    levels_[channel] =
        calibration.LevelOfPosition(channel, inputs.VoltDivIndex(channel), POWER_UP_POSITION);
  }
}

double SampleMemory::Position(unsigned channel) const {
  return calibration_.PositionOfLevel(channel, inputs_.VoltDivIndex(channel), levels_[channel]);
}

uint8_t ScreenScale::operator()(double volts) const {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(position + volts * counts_per_volt), 0.0, 255.0));
}

ScreenScale SampleMemory::Scale(unsigned channel) const {
  return {Position(channel), kv::DefaultProfile().codes_per_division / VoltsPerDivision(inputs_.VoltDivIndex(channel))};
}

void SampleMemory::RenderChannel(unsigned channel, const Instants& run, uint8_t* out) const {
  ScreenScale scale = Scale(channel);
  float volts[RENDER_BLOCK];
  for (size_t done = 0; done < run.count; done += RENDER_BLOCK) {
    Instants block{run.first + static_cast<int64_t>(done), std::min(RENDER_BLOCK, run.count - done),
                   run.offset};
    if (signals_[channel].shape == Shape::DDS) {
      dds_.Render(timeline_, block, volts);
    } else {
      RenderWaveform(signals_[channel], timeline_, block, seed_, channel, volts);
    }
    for (size_t i = 0; i < block.count; ++i) out[done + i] = scale(volts[i]);
  }
}

void SampleMemory::FillGroups(int64_t first, size_t count, int pair_lead, uint8_t* out) const {
  uint8_t slot_bytes[RENDER_BLOCK];
  for (size_t done = 0; done < count; done += RENDER_BLOCK) {
    size_t block = std::min(RENDER_BLOCK, count - done);
    for (unsigned slot = 0; slot < GROUP_SIZE; ++slot) {
      unsigned channel = inputs_.SlotChannel(slot);
      bool interleaved = slot % 2 == 1 && inputs_.SlotChannel(slot - 1) == channel;
      Instants run{first + static_cast<int64_t>(done) + (slot >= 2 ? pair_lead : 0), block,
                   interleaved ? SECOND_CONVERTER_DELAY : 0.0};
      RenderChannel(channel, run, slot_bytes);
      for (size_t i = 0; i < block; ++i) out[(done + i) * GROUP_SIZE + slot] = slot_bytes[i];
    }
  }
}

std::pair<int, int> SampleMemory::CountRange(unsigned channel) const {
  auto [low, high] = signals_[channel].shape == Shape::DDS ? dds_.VoltRange()
                                                           : WaveformRange(signals_[channel]);
  ScreenScale scale = Scale(channel);
  return {scale(low), scale(high)};
}

double SampleMemory::Frequency(unsigned channel) const {
  switch (signals_[channel].shape) {
    case Shape::DDS:
      return dds_.Frequency();
    case Shape::NOISE:
    case Shape::DC:
      return 0.0;
    default:
      return signals_[channel].frequency;
  }
}

double SampleMemory::HoldSamples(unsigned channel) const {
  if (signals_[channel].shape != Shape::DDS) return 1.0;
  return 1.0 / (dds_.PointRate() * timeline_.interval());
}

}  // namespace kvsim
