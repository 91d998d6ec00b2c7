// Arithmetic and rules of a triggered readout, shared by the USB and LAN
// libraries: where the read starts, how much is read, which work position
// feeds output position 0 of each channel, and how the four converter
// streams become the application's channels. Pure functions, no I/O.
#pragma once

#include "common/instrument.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kv_records.h"

namespace kv {

constexpr uint32_t SAMPLE_GROUP_BYTES = 4;       // one byte per channel
constexpr uint32_t SAMPLE_MEMORY_SIZE = 1u << 24;  // circular, 24-bit positions
constexpr uint32_t READ_START_ALIGNMENT = 512;
// The instrument sends this many sample groups before the requested start point.
constexpr uint32_t LEAD_IN_SAMPLES = 512;
// Extra sample groups read around a triggered record (lead-in and slack).
constexpr uint32_t TRIGGERED_EXTRA_SAMPLES = 1024;
// Time-base steps up to this one use both converters of a pair for a lone channel.
constexpr uint16_t LAST_MERGED_TIME_BASE = 9;

// The differences between the two links' readouts.
struct ReadoutRules {
  bool wrap_start;           // the start wraps into the 24-bit memory (USB)
  bool second_pair_earlier;  // channels 3 and 4 come one position earlier (USB)
  bool raw_all_channels;     // RawAllChannels is honoured (USB)
};
constexpr ReadoutRules USB_READOUT_RULES{true, true, true};
constexpr ReadoutRules LAN_READOUT_RULES{false, false, false};

// Where a read begins: `start` is a multiple of 512 (as a 32-bit pattern; a
// negative start on LAN travels as its two's complement) and `offset` is how
// far past it the wanted point lies (0 to 511).
struct ReadWindow {
  uint32_t start;
  uint32_t offset;
};

// The read window of a triggered record: the point lies `length` ×
// `position` % before `trigger`, computed in double precision from the 32-bit
// product and truncated; with `wrap_start` it wraps into the 24-bit memory.
ReadWindow TriggeredReadWindow(uint32_t trigger, uint32_t length, uint16_t position,
                               bool wrap_start);

// Sizes of a triggered read of `length` samples per channel.
struct TriggeredReadSize {
  uint32_t read_length;  // announced with the read-length command: 2 per group
  uint32_t byte_count;   // 4 bytes per group
  size_t work_samples;   // per work array: length + 1024
};
// nullopt when the byte count of the read does not fit 32 bits.
std::optional<TriggeredReadSize> PlanTriggeredRead(uint32_t length);

// Work position that feeds output position 0 of work array `channel` (0..3).
size_t AlignedWorkPosition(uint32_t channel, uint32_t offset, const ReadoutRules& rules);

// How one application array is filled from the four aligned work arrays.
enum class Delivery : uint8_t {
  NONE,   // not written
  COPY,   // copied from work array `source`
  MERGE,  // merged from work arrays `source` and `source` + 1 (a converter pair)
};
struct ChannelDelivery {
  Delivery kind = Delivery::NONE;
  uint8_t source = 0;
};
using DeliveryPlan = std::array<ChannelDelivery, CHANNEL_COUNT>;

// Which application arrays a triggered record fills, and from what.
DeliveryPlan PlanDelivery(const ReadControl& control, const ReadoutRules& rules);

// Channels (0..3) in the order they are interpolated: the trigger source
// first, so it can fix the time alignment the others share.
struct ChannelOrder {
  uint32_t count = 0;
  std::array<uint8_t, CHANNEL_COUNT> channels{};
};
ChannelOrder PlanInsertOrder(const ReadControl& control);

// Time-base steps up to this one are interpolated by the SD readouts.
constexpr uint16_t LAST_INTERPOLATED_TIME_BASE = 9;
// Bytes of each work array an interpolating readout hands to KVSoftDll,
// beyond 2 per sample: the interpolator may look that far past the record.
constexpr size_t INSERT_SOURCE_EXTRA_BYTES = 61440;

}  // namespace kv
