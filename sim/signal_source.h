// The analogue signals wired to the instrument's inputs. A source renders
// volts for a run of consecutive sample instants in one call, so sample
// memory is generated a block at a time and never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvsim {

enum class Shape { SINE, SQUARE, TRIANGLE, NOISE, DC, DDS };

// One input's signal. Amplitude is the peak in volts (a sine spans
// -amplitude..+amplitude); DC outputs the amplitude itself; NOISE is white
// noise spread evenly over -amplitude..+amplitude; DDS follows the signal
// generator's output and ignores frequency and amplitude. Shapes in `added`
// are summed onto the first (none of them DDS).
struct SignalConfig {
  SignalConfig() = default;
  SignalConfig(Shape s, double f, double a) : shape(s), frequency(f), amplitude(a) {}

  Shape shape = Shape::SINE;
  double frequency = 1000.0;  // hertz
  double amplitude = 1.0;     // volts
  std::vector<SignalConfig> added;
};

// "sine", "square", "triangle", "noise", "dc", "dds".
std::optional<Shape> ParseShape(const std::string& name);
const char* ShapeName(Shape shape);

// Maps absolute sample numbers to seconds. The sample interval changes with
// the sample rate; the anchor keeps time continuous across such a change.
class Timeline {
 public:
  double interval() const { return interval_; }
  double TimeOf(double sample) const { return anchor_time_ + (sample - anchor_sample_) * interval_; }
  // From `sample` on, samples are `interval` seconds apart.
  void SetInterval(int64_t sample, double interval);

 private:
  int64_t anchor_sample_ = 0;
  double anchor_time_ = 0.0;
  double interval_ = 1e-7;
};

// A run of sample instants: sample numbers first + i + offset for i below
// count (offset in samples, 0 or 0.5 for the second converter of a pair).
struct Instants {
  int64_t first = 0;
  size_t count = 0;
  double offset = 0.0;
};

// Renders a periodic or noise signal (every shape but DDS) into `volts`.
// Noise depends only on (seed, channel, instant), so any run can be
// rendered again with the same result.
void RenderWaveform(const SignalConfig& signal, const Timeline& timeline, const Instants& run,
                    uint64_t seed, unsigned channel, float* volts);

// Lowest and highest voltage the signal reaches (DDS excluded; a sum at most).
std::pair<double, double> WaveformRange(const SignalConfig& signal);

}  // namespace kvsim
