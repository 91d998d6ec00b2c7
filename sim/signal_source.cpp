#include "sim/signal_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/random.h"

namespace kvsim {
namespace {

struct NamedShape {
  Shape shape;
  const char* name;
};

constexpr NamedShape SHAPE_NAMES[] = {
    {Shape::SINE, "sine"},   {Shape::SQUARE, "square"}, {Shape::TRIANGLE, "triangle"},
    {Shape::NOISE, "noise"}, {Shape::DC, "dc"},         {Shape::DDS, "dds"},
};

// Fraction of a cycle in [0, 1).
double CyclePhase(double cycles) { return cycles - std::floor(cycles); }

template <typename PhaseToVolts>
void RenderPeriodic(const SignalConfig& s, const Timeline& timeline, const Instants& run,
                    float* volts, PhaseToVolts shape) {
  // The phase of each instant from its own position, so a sample reads the
  // same whatever run it is rendered in (an edge falls on a sample exactly).
  double first = static_cast<double>(run.first) + run.offset;
  for (size_t i = 0; i < run.count; ++i) {
    double cycles = s.frequency * timeline.TimeOf(first + static_cast<double>(i));
    volts[i] = static_cast<float>(s.amplitude * shape(CyclePhase(cycles)));
  }
}

// A sine by rotating a phasor one sample step at a time: one multiply-add
// pair per sample instead of a sin call, restarted from an exact value every
// RESYNC_SAMPLES so rounding never builds up.
void RenderSine(const SignalConfig& s, const Timeline& timeline, const Instants& run, float* volts) {
  constexpr double TWO_PI = 2.0 * std::numbers::pi;
  constexpr size_t RESYNC_SAMPLES = 4096;
  double step = TWO_PI * CyclePhase(s.frequency * timeline.interval());
  const double step_sine = std::sin(step), step_cosine = std::cos(step);
  for (size_t done = 0; done < run.count; done += RESYNC_SAMPLES) {
    double at = static_cast<double>(run.first) + static_cast<double>(done) + run.offset;
    double start = TWO_PI * CyclePhase(s.frequency * timeline.TimeOf(at));
    double sine = std::sin(start), cosine = std::cos(start);
    size_t end = std::min(run.count, done + RESYNC_SAMPLES);
    for (size_t i = done; i < end; ++i) {
      volts[i] = static_cast<float>(s.amplitude * sine);
      double next = sine * step_cosine + cosine * step_sine;
      cosine = cosine * step_cosine - sine * step_sine;
      sine = next;
    }
  }
}

// One shape alone into `volts`.
void RenderShape(const SignalConfig& signal, const Timeline& timeline, const Instants& run,
                 uint64_t seed, unsigned channel, float* volts) {
  switch (signal.shape) {
    case Shape::SINE:
      RenderSine(signal, timeline, run, volts);
      return;
    case Shape::SQUARE:
      RenderPeriodic(signal, timeline, run, volts, [](double p) { return p < 0.5 ? 1.0 : -1.0; });
      return;
    case Shape::TRIANGLE:
      // Rises through zero at phase 0 like the sine.
      RenderPeriodic(signal, timeline, run, volts, [](double p) {
        return 1.0 - 4.0 * std::fabs(CyclePhase(p + 0.25) - 0.5);
      });
      return;
    case Shape::NOISE: {
      uint64_t stream = Scramble(seed ^ (0xC0FFEEull * (channel + 1)));
      // Two instants per sample number: the second converter of a pair
      // samples half a sample later and sees other noise.
      uint64_t half = run.offset != 0.0 ? 1 : 0;
      for (size_t i = 0; i < run.count; ++i) {
        uint64_t instant = 2 * static_cast<uint64_t>(run.first + static_cast<int64_t>(i)) + half;
        double unit = UnitInterval(Scramble(stream ^ instant));
        volts[i] = static_cast<float>(signal.amplitude * (2.0 * unit - 1.0));
      }
      return;
    }
    case Shape::DC:
    case Shape::DDS:  // the signal generator renders its own output
      for (size_t i = 0; i < run.count; ++i) {
        volts[i] = signal.shape == Shape::DC ? static_cast<float>(signal.amplitude) : 0.0f;
      }
      return;
  }
}

std::pair<double, double> ShapeRange(const SignalConfig& signal) {
  switch (signal.shape) {
    case Shape::DC:
      return {signal.amplitude, signal.amplitude};
    case Shape::DDS:
      return {0.0, 0.0};
    default:
      return {-signal.amplitude, signal.amplitude};
  }
}

}  // namespace

std::optional<Shape> ParseShape(const std::string& name) {
  for (const auto& entry : SHAPE_NAMES) {
    if (name == entry.name) return entry.shape;
  }
  return std::nullopt;
}

const char* ShapeName(Shape shape) {
  for (const auto& entry : SHAPE_NAMES) {
    if (entry.shape == shape) return entry.name;
  }
  return "?";
}

void Timeline::SetInterval(int64_t sample, double interval) {
  anchor_time_ = TimeOf(static_cast<double>(sample));
  anchor_sample_ = sample;
  interval_ = interval;
}

void RenderWaveform(const SignalConfig& signal, const Timeline& timeline, const Instants& run,
                    uint64_t seed, unsigned channel, float* volts) {
  RenderShape(signal, timeline, run, seed, channel, volts);
  if (signal.added.empty()) return;
  std::vector<float> term(run.count);
  for (size_t k = 0; k < signal.added.size(); ++k) {
    // Each added noise has its own stream: two noises on one input are not one noise doubled.
    RenderShape(signal.added[k], timeline, run, Scramble(seed + k + 1), channel, term.data());
    for (size_t i = 0; i < run.count; ++i) volts[i] += term[i];
  }
}

std::pair<double, double> WaveformRange(const SignalConfig& signal) {
  std::pair<double, double> range = ShapeRange(signal);
  for (const SignalConfig& term : signal.added) {
    auto [low, high] = ShapeRange(term);
    range.first += low;
    range.second += high;
  }
  return range;
}

}  // namespace kvsim
