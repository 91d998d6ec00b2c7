// The DDS signal generator: a table memory of 4096 points played in a loop
// at the point rate its divider selects. A download writes points from the
// start of the memory in the order they arrive; the final packet sets how
// many of them the generator plays.
//
// Points are 12-bit DAC codes (bits 12 to 15 are ignored): 2048 is 0 V and
// each code step is DDS_VOLTS_PER_CODE, so 0 gives -2.5 V and 4095 +2.4988 V.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "sim/signal_source.h"

namespace kvsim {

constexpr size_t DDS_MEMORY_POINTS = 4096;
constexpr uint16_t DDS_MIDSCALE_CODE = 2048;
constexpr double DDS_VOLTS_PER_CODE = 2.5 / 2048.0;
constexpr double DDS_FAST_POINT_RATE = 200e6;  // divider 0
constexpr double DDS_DIVIDED_CLOCK = 100e6;    // divided by a divider of 1 or more

double DdsVolts(uint16_t code);

class Dds {
 public:
  // Power-up state: output on, a 1 kHz sine of 1 V peak (2083 points at divider 48).
  Dds();

  void SetOutput(bool on) { on_ = on; }
  void SetControl(uint8_t control) { control_ = control; }
  void SetDivider(uint16_t divider) { divider_ = divider; }
  void SetSyncOut(bool on) { sync_out_ = on; }
  // Stores `count` little-endian points at the write position and moves it on;
  // points beyond the memory are dropped.
  void WritePoints(const uint8_t* bytes, size_t count);
  // Ends a download: the generator plays the first `count` points (at most
  // the memory) and the next download writes from the start again.
  void FinishDownload(uint16_t count);

  bool on() const { return on_; }
  uint8_t control() const { return control_; }
  uint16_t divider() const { return divider_; }
  bool sync_out() const { return sync_out_; }
  size_t length() const { return length_; }
  uint16_t point(size_t i) const { return memory_[i]; }

  // Table points per second.
  double PointRate() const;
  // Cycles per second of the played table: rising crossings of its mid level
  // per pass, times passes per second. 0 when off, empty or flat.
  double Frequency() const;
  // Output volts at the run's instants; 0 V when off or nothing is loaded.
  void Render(const Timeline& timeline, const Instants& run, float* volts) const;
  // Lowest and highest output volts of the played table.
  std::pair<double, double> VoltRange() const;

 private:
  std::array<uint16_t, DDS_MEMORY_POINTS> memory_{};
  size_t write_position_ = 0;
  size_t length_ = 0;
  uint16_t divider_ = 0;
  uint8_t control_ = 0;
  bool on_ = false;
  bool sync_out_ = false;
};

}  // namespace kvsim
