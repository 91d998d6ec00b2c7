// Channel and trigger configuration: the switch query, the SwitchWord steps
// with their pauses, and the final configuration packet.
#include <optional>

#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/channel_trigger_words.h"
#include "base/le_bytes.h"
#include "common/switch_steps.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

// Bus mode 1 on its own link, then the link for the command; null when it
// cannot be opened.
HANDLE OpenCommandLink(uint16_t index) {
  SelectBusMode(index, BUS_MODE_COMMAND);
  return OpenDevice(index);
}

void WritePacket(HANDLE handle, const kv::CommandPacket& packet) {
  BulkWrite(handle, packet.data(), static_cast<uint32_t>(packet.size()));
}

// Sends {0x15, 0x00}; its write result is not looked at. False when the link
// cannot be opened.
bool SendSwitchQuery(uint16_t index) {
  HANDLE handle = OpenCommandLink(index);
  if (handle == nullptr) return false;
  WritePacket(handle, kv::SwitchQueryPacket());
  CloseDevice(handle);
  return true;
}

// The SwitchWord the instrument holds, from exactly one block of its answer;
// 0 when that read fails or brings less than the whole block. Nothing when the link cannot be opened.
std::optional<uint16_t> ReadHeldSwitchWord(uint16_t index) {
  uint32_t block_size = BlockSizeForStatus(ReadBusStatus(index));
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return std::nullopt;
  uint8_t block[HIGH_SPEED_BLOCK] = {};
  uint32_t returned = 0;
  bool whole = BulkRead(handle, block, block_size, &returned) && returned == block_size;
  uint16_t held = whole ? kv::GetLE16(block) : 0;
  CloseDevice(handle);
  return held;
}

// One configuration packet per switch bit to change, each followed by the
// pause the instrument needs to switch it. Step writes are not checked.
bool SendSwitchSteps(uint16_t index, const kv::ChannelTriggerWords& words, uint16_t held) {
  HANDLE handle = OpenCommandLink(index);
  if (handle == nullptr) return false;
  kv::SwitchSteps steps = kv::PlanSwitchSteps(words.switch_word, held);
  for (size_t step = 0; step < steps.count; ++step) {
    WritePacket(handle, kv::ConfigurationPacket(words, steps.masks[step]));
    kvplat::Sleep(kv::SWITCH_STEP_PAUSE_MS);
  }
  CloseDevice(handle);
  return true;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint16_t KV_API dsoKVSetCHAndTrigger(uint32_t DeviceIndex, ChannelTriggerSettings Settings) {
  kvplat::LinkCall call;
  uint16_t index = static_cast<uint16_t>(DeviceIndex);
  kv::ChannelTriggerWords words =
      kv::BuildChannelTriggerWords(Settings, kv::TriggerSwitchBit::FROM_SOURCE);
  if (!SendSwitchQuery(index)) return 0;
  std::optional<uint16_t> held = ReadHeldSwitchWord(index);
  if (!held.has_value()) return 0;
  if (!SendSwitchSteps(index, words, *held)) return 0;
  return SendCommand(index, kv::ConfigurationPacket(words, 0));
}

uint16_t KV_API dsoKVSetCHAndTriggerVB(uint32_t DeviceIndex, const uint16_t* ChannelOn,
                                       const uint16_t* VoltDivIndex, const uint16_t* SwitchFlag,
                                       const uint16_t* ControlFlag, uint16_t TriggerSource,
                                       uint16_t TriggerControlFlag, uint16_t AltMode) {
  kvplat::LinkCall call;
  std::optional<ChannelTriggerSettings> settings = kv::SettingsFromArrays(
      ChannelOn, VoltDivIndex, SwitchFlag, ControlFlag, TriggerSource, TriggerControlFlag, AltMode);
  return settings ? dsoKVSetCHAndTrigger(DeviceIndex, *settings) : 0;
}

}  // extern "C"
