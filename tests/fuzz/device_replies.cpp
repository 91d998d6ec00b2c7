#include "tests/fuzz/device_replies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "KVSoftDll.h"
#include "common/acquisition_packets.h"
#include "common/calibration.h"
#include "base/le_bytes.h"
#include "common/net_settings.h"
#include "common/readout_packets.h"
#include "readout/readout_sequences.h"
#include "readout/stream_readout.h"
#include "common/switch_steps.h"
#include "common/versions.h"

namespace {

constexpr size_t TRIGGER_ADDRESS_BYTES = 3;
constexpr uint32_t FULL_SPEED_BLOCK = 64;
constexpr uint32_t DATAGRAM_SIZE = 512;
constexpr uint8_t FILL_BYTE = 0xA5;
constexpr uint16_t FILL = FILL_BYTE * 0x0101;  // no sample byte has this value
constexpr uint16_t LAST_SAMPLE_VALUE = 255;
constexpr uint32_t MAX_READ_LENGTH = 4096;
// Readout calls per input. The control's ReadProgress comes from the input,
// so no state needs a longer sequence, and a bounded input stays cheap.
constexpr int MAX_CALLS = 4;
constexpr uint16_t SWITCHED_BITS = 0x3FFE;  // the switch word bits the steps can reach: 1 to 13

// The sample path is plain function pointers: its answers come from here.
FuzzInput* g_input = nullptr;
bool g_usb_blocks = false;

// The 0x17 reply with up to its three address bytes arrived.
uint32_t ReadTriggerAddress(void*, uint16_t) {
  size_t arrived = g_input->Byte() % (TRIGGER_ADDRESS_BYTES + 1);
  return kv::TriggerAddressFromReply(TakeReply(*g_input, arrived).data());
}

uint16_t CommandSent(void*, uint16_t, uint32_t) { return 1; }

// The instrument's side of a configuration step: a mask with only bit p set
// sets bit p - 2 of the held switch word, one with only bit p clear clears
// it (p of 2 and more); any other mask changes nothing.
uint16_t StepSwitchWord(uint16_t held, uint16_t mask) {
  auto cleared = static_cast<uint16_t>(~mask);
  bool set = std::popcount(mask) == 1;
  if (!set && std::popcount(cleared) != 1) return held;
  int bit = std::countr_zero(set ? mask : cleared) - 2;
  if (bit < 0) return held;
  return static_cast<uint16_t>(set ? held | 1u << bit : held & ~(1u << bit));
}

// As both links read samples: whole blocks split into the sinks, until one
// does not come (an input byte of 0, or the end of the input).
uint16_t ReadSampleBlocks(void*, uint16_t, const kv::StreamSinks& sinks, uint32_t byte_count,
                          size_t* groups_filled) {
  if (groups_filled != nullptr) *groups_filled = 0;
  bool full_speed = g_usb_blocks && (g_input->Byte() & 1) == 0;
  uint32_t block_size = full_speed ? FULL_SPEED_BLOCK : DATAGRAM_SIZE;
  size_t groups_per_block = block_size / kv::SAMPLE_GROUP_BYTES;
  std::vector<uint8_t> block(block_size);
  uint16_t result = 1;
  for (uint32_t number = 0; number < byte_count / block_size; ++number) {
    uint8_t seed = g_input->Byte();
    result = seed != 0 ? 1 : 0;
    if (result == 0) break;
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(seed + i);
    kv::SplitSampleGroups(block.data(), groups_per_block, sinks, number * groups_per_block);
    if (groups_filled != nullptr) *groups_filled += groups_per_block;
  }
  return result;
}

enum Kind { SAMPLE, ONLY_FILL, SAMPLE_OR_FILL };

// How many of `values` are of `kind`. Left out of the coverage feedback:
// this loop over every sample is the target's own check, not code under test.
FUZZ_UNCOVERED size_t CountOf(const uint16_t* values, size_t count, Kind kind) {
  size_t matching = 0;
  for (size_t i = 0; i < count; ++i) {
    bool sample = values[i] <= LAST_SAMPLE_VALUE;
    bool fill = values[i] == FILL;
    matching += kind == SAMPLE ? sample : kind == ONLY_FILL ? fill : sample || fill;
  }
  return matching;
}

// The application's four arrays of one call, each exactly `samples` long and
// filled with FILL; channels whose bit is set in `absent` pass null.
struct Arrays {
  Arrays(size_t samples, unsigned absent) : size(samples) {
    for (uint32_t channel = 0; channel < kv::CHANNEL_COUNT; ++channel) {
      if ((absent >> channel) & 1) continue;
      storage[channel].reset(new uint16_t[samples]);
      std::memset(storage[channel].get(), FILL_BYTE, samples * sizeof(uint16_t));
    }
  }
  kv::ChannelPointers Pointers() const {
    kv::ChannelPointers pointers{};
    for (uint32_t channel = 0; channel < kv::CHANNEL_COUNT; ++channel) {
      pointers[channel] = storage[channel].get();
    }
    return pointers;
  }
  // Every position holds a sample byte or still the fill.
  void CheckSamplesOrFill() const {
    for (const auto& array : storage) {
      FUZZ_CHECK(!array || CountOf(array.get(), size, SAMPLE_OR_FILL) == size);
    }
  }
  // A record fills the arrays of the channels it delivers wholly with
  // sample bytes (zeros where no block came) and leaves the others alone.
  void CheckRecord(const std::array<bool, kv::CHANNEL_COUNT>& delivered) const {
    for (uint32_t channel = 0; channel < kv::CHANNEL_COUNT; ++channel) {
      const auto& array = storage[channel];
      Kind kind = delivered[channel] ? SAMPLE : ONLY_FILL;
      FUZZ_CHECK(!array || CountOf(array.get(), size, kind) == size);
    }
  }

  size_t size;
  std::array<std::unique_ptr<uint16_t[]>, kv::CHANNEL_COUNT> storage;
};

ReadControl TakeControl(FuzzInput& input) {
  ReadControl control{};
  control.ChannelMask = input.Byte();
  control.TimeBaseIndex = input.Byte();
  control.TriggerSource = input.Byte();
  control.TriggerPosition = input.Le16();
  for (uint8_t& byte : control.Application) byte = input.Byte();
  // Longer records take longer and reach no other code: every length the
  // readouts compare with (lead-in, chunk, roll discard) lies below this.
  control.ReadLength = input.Le16() % MAX_READ_LENGTH;
  control.ReadProgress = input.Le16();
  control.AltMode = input.Byte();
  control.RawAllChannels = input.Byte();
  return control;
}

enum Call { TRIGGERED, INTERPOLATED, SCAN, SCAN_ACCUMULATED, ROLL, ROLL_WINDOW, START_ROLL, CALLS };

// Samples per array the export documents for the call.
size_t ArraySize(Call call, const ReadControl& control) {
  switch (call) {
    case SCAN:
      return control.ReadProgress == 0 ? control.ReadLength
                                       : std::min(control.ReadLength, kv::CHUNK_SAMPLES);
    case ROLL:
      return kv::DECIMATED_CHUNK_SAMPLES;
    case ROLL_WINDOW:
      return kv::ROLL_WINDOW_SAMPLES;
    case START_ROLL:
      return 0;
    default:
      return control.ReadLength;
  }
}

// The channels a record call delivers: the interpolation order at the
// interpolated time bases, else the channels the delivery plan fills.
std::array<bool, kv::CHANNEL_COUNT> DeliveredChannels(Call call, const ReadControl& control,
                                                      const kv::ReadoutRules& rules) {
  std::array<bool, kv::CHANNEL_COUNT> delivered{};
  if (call == INTERPOLATED && control.TimeBaseIndex <= kv::LAST_INTERPOLATED_TIME_BASE) {
    kv::ChannelOrder order = kv::PlanInsertOrder(control);
    for (uint32_t i = 0; i < order.count; ++i) delivered[order.channels[i]] = true;
    return delivered;
  }
  kv::DeliveryPlan plan = kv::PlanDelivery(control, rules);
  for (uint32_t channel = 0; channel < kv::CHANNEL_COUNT; ++channel) {
    delivered[channel] = plan[channel].kind != kv::Delivery::NONE;
  }
  return delivered;
}

void RunCall(const kv::SamplePath& path, Call call, uint8_t method, ReadControl& control,
             const Arrays& arrays) {
  kv::ChannelPointers out = arrays.Pointers();
  switch (call) {
    case TRIGGERED:
      kv::ReadTriggeredRecord(path, 0, out, control);
      return;
    case INTERPOLATED:
      kv::ReadInterpolatedRecord(path, 0, out, control, method);
      return;
    case SCAN:
    case SCAN_ACCUMULATED:
      kv::ScanCall(path, 0, out, control, call == SCAN_ACCUMULATED);
      return;
    case ROLL:
    case ROLL_WINDOW:
      kv::RollCall(path, 0, out, control, call == ROLL_WINDOW);
      return;
    default:
      kv::StartRoll(path, 0);
      return;
  }
}

}  // namespace

std::vector<uint8_t> Received(FuzzInput& input, size_t size, size_t arrived) {
  std::vector<uint8_t> buffer(size, 0);
  std::vector<uint8_t> bytes = input.Bytes(std::min(size, arrived));
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  return buffer;
}

void DecodeQueryReply(const std::vector<uint8_t>& reply) {
  kv::HardFCFromReply(reply.data());
  kv::HardVersionFromReply(reply.data());
  kv::FpgaVersionFromReply(reply.data());
  // The held word of a switch query reply, stepped to a wanted one.
  uint16_t held = kv::GetLE16(reply.data());
  uint16_t wanted = kv::GetLE16(reply.data() + 2);
  kv::SwitchSteps steps = kv::PlanSwitchSteps(wanted, held);
  for (size_t i = 0; i < steps.count; ++i) held = StepSwitchWord(held, steps.masks[i]);
  FUZZ_CHECK((held & SWITCHED_BITS) == (wanted & SWITCHED_BITS));
}

void CheckNetRecord(const uint8_t* record) {
  std::vector<uint8_t> again(kv::NET_SETTINGS_RECORD_SIZE);
  kv::PackNetSettingsRecord(kv::UnpackNetSettingsRecord(record), again.data());
  FUZZ_CHECK(std::equal(again.begin(), again.end(), record));
}

void CheckCalibration(const uint8_t* bytes, size_t count) {
  std::vector<uint16_t> values(count);
  kv::UnpackCalibrationValues(bytes, count, values.data());
  std::vector<uint8_t> again(2 * count);
  kv::PackCalibrationValues(values.data(), count, again.data());
  FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes));
}

void FuzzReadouts(FuzzInput& input, const kv::ReadoutRules& rules, bool usb_blocks) {
  g_input = &input;
  g_usb_blocks = usb_blocks;
  const kv::SamplePath path{.read_trigger_address = ReadTriggerAddress,
                            .set_read_start = CommandSent,
                            .set_read_length = CommandSent,
                            .read_sample_blocks = ReadSampleBlocks,
                            .rules = rules,
                            .calls = kv::KVSOFT_CALLS};
  ReadControl control = TakeControl(input);
  for (int calls = 0; calls < MAX_CALLS && !input.empty(); ++calls) {
    // Low bits: the call; high bits: the channels without an array.
    uint8_t choice = input.Byte();
    auto call = static_cast<Call>((choice & 0x0F) % CALLS);
    Arrays arrays(ArraySize(call, control), choice >> 4);
    RunCall(path, call, input.Byte(), control, arrays);
    if (call == TRIGGERED || call == INTERPOLATED) {
      arrays.CheckRecord(DeliveredChannels(call, control, rules));
    } else {
      arrays.CheckSamplesOrFill();
    }
  }
  g_input = nullptr;
}
