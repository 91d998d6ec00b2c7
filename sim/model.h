// The simulated instrument: every piece of state a real one keeps, with no
// I/O of its own. The front ends turn transfers and datagrams into calls of
// this class; one Model is shared by both, so USB and LAN reach the same
// instrument. Not thread-safe: callers serialise (see Instrument).
#pragma once

#include <array>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/acquisition.h"
#include "sim/calibration.h"
#include "sim/dds.h"
#include "sim/flash.h"
#include "sim/hard_info.h"
#include "sim/network.h"
#include "sim/sample_memory.h"
#include "sim/switch_word.h"
#include "sim/trigger.h"

namespace kvsim {

constexpr size_t REPLY_SIZE = 512;  // every query answer, on USB and LAN alike

// The signals wired to the inputs at power-up: a 1 kHz sine of 2 V, a 2 kHz
// square of 1 V, a 500 Hz triangle of 1.5 V, and the signal generator.
Signals DefaultSignals();

struct ModelConfig {
  Signals signals = DefaultSignals();
  uint64_t seed = 1;
  bool full_speed = false;  // the bus status reports a full-speed link
  std::string serial = DefaultSerial(0);
  bool blank_info = false;  // hardware information block left blank
};

// Settings the instrument keeps that shape nothing the simulation renders.
struct StoredSettings {
  uint8_t buffer_code = 0;           // 0x0D
  uint8_t clock_bits = 0;            // 0x0E byte 2
  int32_t rate_counter = -99;        // 0x0E, 10 MS/s at power-up
  uint32_t peak_counter = 0;         // 0x1A
  bool peak_detect = false;          // 0x1A
  uint8_t counter_control = 1;       // 0x10; bit 1 holds the counter in reset, bit 0 runs it
  uint8_t trigger_count = 128;       // 0x16 target 1, as a screen count
  TriggerMode trigger_mode;          // 0x0C
};

enum class ReplyKind { NONE, BLOCK, SAMPLES };

// What a command asks the front end to send back.
struct CommandResult {
  bool accepted = false;             // known code with its length
  ReplyKind reply = ReplyKind::NONE;
  std::array<uint8_t, REPLY_SIZE> block{};  // ReplyKind::BLOCK
  SampleRun samples;                        // ReplyKind::SAMPLES
};

enum class InternalBus { USB, SPI };

class Model {
 public:
  explicit Model(const ModelConfig& config = ModelConfig());
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // One command packet of the shared command set (a USB bulk write or a LAN
  // datagram). Unknown codes and wrong lengths are not accepted.
  CommandResult Command(const uint8_t* packet, size_t size);

  // Sample groups for a run of a 0x05 request (see SampleMemory::FillGroups).
  void FillSamples(int64_t first, size_t groups, int pair_lead, uint8_t* out) const {
    memory_.FillGroups(first, groups, pair_lead, out);
  }

  // Byte 0 of the bus status: 1 on a high-speed link, 0 on a full-speed one.
  uint8_t BusStatus() const { return full_speed_ ? 0 : 1; }
  uint8_t bus_code() const { return bus_code_; }
  void SelectBus(uint8_t code) { bus_code_ = code; }
  InternalBus internal_bus() const { return internal_bus_; }
  void SelectInternalBus(InternalBus bus) { internal_bus_ = bus; }

  // Seconds between samples at the current sample-rate counter:
  // (1 - counter) / 1 GHz, at least 1 ns.
  double SampleInterval() const;

  Calibration& calibration() { return calibration_; }
  HardInfoBlock& hard_info() { return hard_info_; }
  Flash& flash() { return flash_; }
  Network& network() { return network_; }
  Dds& dds() { return dds_; }
  const Acquisition& acquisition() const { return acquisition_; }
  const InputConfig& inputs() const { return inputs_; }
  const SampleMemory& memory() const { return memory_; }
  const StoredSettings& settings() const { return settings_; }

 private:
  struct CommandSpec;
  static const CommandSpec* FindCommand(uint8_t code);
  std::optional<int64_t> SearchTrigger(int64_t from) const;
  uint32_t CounterValue() const;
  void SetRoll(bool on);
  void StartCollect();
  // Starts the real-time clock of a scan or roll at the current sample.
  void StartClock();
  // When the instrument has taken every sample of a run read while live.
  std::chrono::steady_clock::time_point RunReady(const SampleRun& run) const;

  InputConfig inputs_;
  Calibration calibration_;
  Dds dds_;
  SampleMemory memory_;
  Acquisition acquisition_;
  StoredSettings settings_;
  HardInfoBlock hard_info_;
  Flash flash_;
  Network network_;
  // Where the real-time clock of a scan or roll starts: the sample taken at that instant.
  std::chrono::steady_clock::time_point clock_epoch_{};
  int64_t clock_epoch_sample_ = 0;
  bool full_speed_;
  uint8_t bus_code_ = 0;
  InternalBus internal_bus_ = InternalBus::USB;
};

// The model with the lock both front ends take around every use of it.
struct Instrument {
  explicit Instrument(const ModelConfig& config = ModelConfig()) : model(config) {}
  std::mutex mutex;
  Model model;
};

}  // namespace kvsim
