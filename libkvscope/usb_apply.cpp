/*
 * Sends one set of instrument settings over a held USB session as a fixed chain of steps that
 * stops at the first failure. The calibration table is read first because the channel positions
 * are interpolated from it later in the chain. The helpers report only success or failure, and
 * ApplyOnLink turns a failure into the name of its step. Nothing is rolled back, so commands sent
 * before the failure are not undone.
 */
#include "libkvscope/usb_apply.h"

#include <chrono>
#include <optional>
#include <thread>

#include "base/le_bytes.h"
#include "common/calibration.h"
#include "common/channel_trigger_words.h"
#include "common/instrument.h"
#include "common/level_packet.h"
#include "common/peak_detect.h"
#include "common/protocol_codes.h"
#include "common/sample_rate_table.h"
#include "common/switch_steps.h"
#include "common/trigger_packets.h"
#include "libkvscope/driver_common.h"

namespace kvlayer {
namespace {

constexpr uint8_t BUS_CODE_COMMAND = 3;  // bus mode 1
constexpr uint8_t BUS_CODE_SLOW = 1;     // bus mode 4, after a slow trigger length
constexpr uint8_t DIRECTION_IN = 1;
constexpr uint32_t HIGH_SPEED_BLOCK = 512, FULL_SPEED_BLOCK = 64;

bool ReadLevelTable(UsbSession& link, uint16_t* table) {
  uint8_t bytes[CALIBRATION_VALUES * 2];
  if (!link.Vendor(kv::REQUEST_CALIBRATION, kv::CALIBRATION_VALUE, DIRECTION_IN, bytes, sizeof bytes)) {
    return false;
  }
  // Unpacked only after Vendor has received every byte, so a failed or short read leaves `table`
  // as it was.
  kv::UnpackCalibrationValues(bytes, CALIBRATION_VALUES, table);
  return true;
}

// The switch word the instrument holds, from one block of its answer to the
// switch query.
bool ReadHeldSwitchWord(UsbSession& link, uint16_t* held) {
  uint8_t status = 0;
  if (!link.SelectBus(BUS_CODE_COMMAND) || !link.Write(kv::SwitchQueryPacket()) ||
      !link.BusStatus(&status)) {
    return false;
  }
  uint8_t block[HIGH_SPEED_BLOCK];
  // Read accepts exactly the size it asks for, so the status byte has to be fetched first to
  // choose 512 or 64 bytes. Only the first two bytes of the block are used.
  if (!link.Read(block, status != 0 ? HIGH_SPEED_BLOCK : FULL_SPEED_BLOCK)) return false;
  *held = kv::GetLE16(block);
  return true;
}

// The channel and trigger configuration: a packet per switch bit to change,
// each with the pause the instrument needs, then the final packet.
bool SendChannelsAndTrigger(UsbSession& link, const InstrumentSettings& s) {
  kv::ChannelTriggerWords words =
      kv::BuildChannelTriggerWords(ChannelTriggerInput(s), kv::TriggerSwitchBit::FROM_SOURCE);
  uint16_t held = 0;
  // Write does not select the bus mode itself, so it is selected once here for all the step
  // packets below.
  if (!ReadHeldSwitchWord(link, &held) || !link.SelectBus(BUS_CODE_COMMAND)) return false;
  kv::SwitchSteps steps = kv::PlanSwitchSteps(words.switch_word, held);
  for (size_t step = 0; step < steps.count; ++step) {
    if (!link.Write(kv::ConfigurationPacket(words, steps.masks[step]))) return false;
    // The pause follows the last step too, which keeps the final packet apart from it. With no bit
    // to change the loop is skipped and only the final packet goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(kv::SWITCH_STEP_PAUSE_MS));
  }
  return link.Command(kv::ConfigurationPacket(words, 0));
}

bool SendPositions(UsbSession& link, const InstrumentSettings& s, const uint16_t* table) {
  for (uint16_t c = 0; c < CHANNELS; ++c) {
    // Channels outside the mask get no position: mask 5 sends channels 0 and 2 and skips 1, as (5
    // >> 1) & 1 is 0.
    if (((s.channel_mask >> c) & 1u) == 0) continue;
    const uint16_t* row = table + kv::LevelRowEntry(c, s.volt_div[c]);
    int32_t level = kv::InterpolateLevel(row[0], row[1], s.position[c]);
    if (!link.Command(kv::LevelPacket(kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(c), level))) {
      return false;
    }
  }
  return true;
}

bool SendTriggerLength(UsbSession& link, const InstrumentSettings& s) {
  kv::TriggerLengthFields fields =
      kv::ComputeTriggerLength(RoundUp(s.length), s.trigger_position, s.time_base, 0);
  if (!link.Command(kv::TriggerLengthPacket(fields))) return false;
  // A slow time base leaves the bus on code 1; the next Command puts it back on code 3.
  return !kv::IsSlowTimeBase(s.time_base) || link.SelectBus(BUS_CODE_SLOW);
}

bool SendPeakDetect(UsbSession& link, const InstrumentSettings& s) {
  if (!s.peak_detect) return link.Command(kv::PeakDetectPacket(0, false));
  std::optional<uint32_t> counter = kv::PeakCounter(s.time_base, 0);
  // A time base without a counter fails the step before anything is sent, so this failure need not
  // mean a broken link.
  return counter.has_value() && link.Command(kv::PeakDetectPacket(*counter, true));
}

}  // namespace

bool ApplyOnLink(UsbSession& link, const InstrumentSettings& s, std::string* what) {
  uint16_t table[CALIBRATION_VALUES] = {};
  kv::TriggerModeSettings mode{};
  mode.polarity = s.falling ? 1 : 0;
  // Each step runs only when the ones before it went out.
  bool ok = true;
  // The first failure clears `ok`, so later steps cannot overwrite the name in *what; on success
  // *what is not written.
  auto run = [&](const char* name, auto&& step) {
    if (ok && !step()) {
      ok = false;
      *what = name;
    }
  };
  run("reading the level table (0xA2)", [&] { return ReadLevelTable(link, table); });
  run("the channel and trigger configuration", [&] { return SendChannelsAndTrigger(link, s); });
  run("a channel position", [&] { return SendPositions(link, s, table); });
  run("the trigger level", [&] {
    return link.Command(kv::LevelPacket(kv::LEVEL_TARGET_TRIGGER, kv::TRIGGER_SELECTOR,
                                        kv::TriggerLevelValue(s.trigger_level)));
  });
  run("the sample rate", [&] {
    return link.Command(kv::SampleRatePacket(kv::LookupSampleRate(s.time_base, 0)));
  });
  run("the trigger length", [&] { return SendTriggerLength(link, s); });
  run("the trigger mode", [&] {
    return link.Command(kv::TriggerModePacket(mode, kv::ConditionRule::SPLIT_FOR_TYPE_1));
  });
  run("peak detection", [&] { return SendPeakDetect(link, s); });
  return ok;
}

}  // namespace kvlayer
