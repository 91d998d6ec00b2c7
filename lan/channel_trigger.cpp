// Channel and trigger configuration over LAN: the switch query, one update
// datagram per SwitchWord bit to change with its pause, and the final packet.
#include "KVLANDll.h"
#include "common/channel_trigger_words.h"
#include "base/le_bytes.h"
#include "common/switch_steps.h"
#include "lan/transport.h"

using namespace kvlan;

namespace {

constexpr size_t SWITCH_WORD_BYTES = 2;

}  // namespace

extern "C" {

uint16_t KV_API dsoLANSetCHAndTrigger(uint32_t DeviceIndex, ChannelTriggerSettings Settings) {
  kv::ChannelTriggerWords words =
      kv::BuildChannelTriggerWords(Settings, kv::TriggerSwitchBit::CLEARED);
  Reply reply;
  Query(DeviceIndex, kv::SwitchQueryPacket(), reply, {}, SWITCH_WORD_BYTES);
  kv::SwitchSteps steps = kv::PlanSwitchSteps(words.switch_word, kv::GetLE16(reply.data()));
  for (size_t step = 0; step < steps.count; ++step) {
    SendRequest(DeviceIndex, kv::ConfigurationPacket(words, steps.masks[step]),
                kv::SWITCH_STEP_PAUSE_MS);
  }
  return SendRequest(DeviceIndex, kv::ConfigurationPacket(words, 0));
}

uint16_t KV_API dsoLANSetCHAndTriggerVB(uint32_t DeviceIndex, const uint16_t* ChannelOn,
                                        const uint16_t* VoltDivIndex, const uint16_t* SwitchFlag,
                                        const uint16_t* ControlFlag, uint16_t TriggerSource,
                                        uint16_t TriggerControlFlag, uint16_t AltMode) {
  std::optional<ChannelTriggerSettings> settings = kv::SettingsFromArrays(
      ChannelOn, VoltDivIndex, SwitchFlag, ControlFlag, TriggerSource, TriggerControlFlag, AltMode);
  return settings ? dsoLANSetCHAndTrigger(DeviceIndex, *settings) : 0;
}

}  // extern "C"
