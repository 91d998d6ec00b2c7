// The shared command set: one entry per command code with its packet length
// and what it does to the instrument. Queries fill a 512-byte reply block.
#include <algorithm>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "sim/model.h"
#include "sim/versions.h"

namespace kvsim {
namespace {

constexpr uint32_t LENGTH_FIELD_ORIGIN = 0xFFFBFF;  // trigger-length fields count down from here
constexpr size_t DDS_CHUNK_POINTS = 31;
constexpr unsigned LEVEL_TARGET_POSITION = 0;
constexpr unsigned LEVEL_TARGET_TRIGGER = 1;

uint8_t* Block(CommandResult& result) {
  result.reply = ReplyKind::BLOCK;
  return result.block.data();
}

uint32_t TriggerShare(const uint8_t* field) {
  return LENGTH_FIELD_ORIGIN - std::min(kv::GetLE24(field), LENGTH_FIELD_ORIGIN);
}

}  // namespace

struct Model::CommandSpec {
  uint8_t code;
  uint8_t length;
  void (*apply)(Model& model, const uint8_t* packet, CommandResult& result);
};

const Model::CommandSpec* Model::FindCommand(uint8_t code) {
  using P = const uint8_t*;
  using R = CommandResult&;
  static const CommandSpec COMMANDS[] = {
      // Acquisition control and status.
      {kv::CMD_FORCE_TRIGGER, 2, [](Model& m, P, R) { m.acquisition_.Force(); }},
      {kv::CMD_START_COLLECT, 2, [](Model& m, P, R) { m.StartCollect(); }},
      {kv::CMD_START_TRIGGER, 2, [](Model& m, P, R) { m.acquisition_.Arm(); }},
      {kv::CMD_STATUS_QUERY, 2,
       [](Model& m, P, R r) {
         Block(r)[0] = m.acquisition_.StatusByte();
         m.acquisition_.Step([&m](int64_t from) { return m.SearchTrigger(from); });
       }},
      {kv::CMD_INIT_SDRAM, 2, [](Model& m, P, R) { m.acquisition_.InitMemory(); }},
      {kv::CMD_ROLL_MODE, 4, [](Model& m, P p, R) { m.SetRoll(p[2] != 0); }},
      {kv::CMD_PEAK_DETECT, 10,
       [](Model& m, P p, R) {
         m.settings_.peak_counter = kv::GetLE32(p + 2);
         m.settings_.peak_detect = p[6] != 0;
       }},
      {kv::CMD_HARD_FC_QUERY, 2, [](Model& m, P, R r) { kv::PutLE32(Block(r), m.CounterValue()); }},
      {kv::CMD_HARD_FC, 4, [](Model& m, P p, R) { m.settings_.counter_control = p[2]; }},
      // Acquisition settings.
      {kv::CMD_TRIGGER_MODE, 10, [](Model& m, P p, R) { m.settings_.trigger_mode = ParseTriggerMode(p); }},
      {kv::CMD_BUFFER_SIZE, 4, [](Model& m, P p, R) { m.settings_.buffer_code = p[2] & 7; }},
      {kv::CMD_SAMPLE_RATE, 12,
       [](Model& m, P p, R) {
         m.settings_.clock_bits = p[2] & 3;
         m.settings_.rate_counter = static_cast<int32_t>(kv::GetLE32(p + 4));
         m.memory_.timeline().SetInterval(m.acquisition_.write_position(), m.SampleInterval());
       }},
      {kv::CMD_TRIGGER_LENGTH, 12,
       [](Model& m, P p, R) { m.acquisition_.SetLengths(TriggerShare(p + 2), TriggerShare(p + 6)); }},
      {kv::CMD_SET_LEVEL, 8,
       [](Model& m, P p, R) {
         auto level = static_cast<uint16_t>(p[4] | ((p[5] & 0x0F) << 8));
         unsigned selector = p[5] >> 4;
         if (p[2] == LEVEL_TARGET_TRIGGER) m.settings_.trigger_count = TriggerCount(level);
         // Selectors 0x1, 0x5, 0x9, 0xD name channels 0 to 3; others nothing.
         if (p[2] == LEVEL_TARGET_POSITION && selector % 4 == 1) m.memory_.SetLevel(selector / 4, level);
       }},
      // Channel and trigger configuration.
      {kv::CMD_CONFIGURE, 10,
       [](Model& m, P p, R) { m.inputs_.Apply(kv::GetLE16(p + 2), kv::GetLE24(p + 4), kv::GetLE16(p + 8)); }},
      {kv::CMD_SWITCH_QUERY, 2, [](Model& m, P, R r) { kv::PutLE16(Block(r), m.inputs_.held_switch_word()); }},
      // Readout.
      {kv::QUERY_TRIGGER_ADDRESS, 2, [](Model& m, P, R r) { kv::PutLE24(Block(r), m.acquisition_.TriggerAddress()); }},
      {kv::CMD_READ_START, 8,
       [](Model& m, P p, R) { m.acquisition_.SetReadStart((kv::GetLE32(p + 2) + 1) & ADDRESS_MASK); }},
      {kv::CMD_READ_LENGTH, 8, [](Model& m, P p, R) { m.acquisition_.SetReadLength(kv::GetLE32(p + 2)); }},
      {kv::CMD_READ_SAMPLES, 2,
       [](Model& m, P, R r) {
         r.reply = ReplyKind::SAMPLES;
         r.samples = m.acquisition_.TakeRead();
         if (m.acquisition_.live()) r.samples.ready = m.RunReady(r.samples);
       }},
      // Versions.
      {kv::QUERY_HARD_VERSION, 2, [](Model&, P, R r) { kv::PutLE16(Block(r) + 2, HARDWARE_VERSION); }},
      {kv::QUERY_FPGA_VERSION, 2, [](Model&, P, R r) { kv::PutLE16(Block(r) + 62, FPGA_VERSION); }},
      // Network side.
      {kv::CMD_OPEN_LAN_MODE_2, 2, [](Model& m, P p, R) { m.network_.SetConnectionMode(p[0]); }},
      {kv::LAN_CONNECT_OTHER_MODE, 2, [](Model& m, P p, R) { m.network_.SetConnectionMode(p[0]); }},
      {kv::CMD_OPEN_LAN, 2, [](Model& m, P p, R) { m.network_.SetConnectionMode(p[0]); }},
      {kv::CMD_WIFI_POWER, 2, [](Model& m, P, R) { m.network_.PowerWifi(); }},
      {kv::CMD_RESET_WIFI, 2, [](Model& m, P, R) { m.network_.ResetWifi(); }},
      // Signal generator.
      {kv::DDS_ON, 2, [](Model& m, P, R) { m.dds_.SetOutput(true); }},
      {kv::DDS_OFF, 2, [](Model& m, P, R) { m.dds_.SetOutput(false); }},
      {kv::DDS_CONTROL, 4, [](Model& m, P p, R) { m.dds_.SetControl(p[2]); }},
      {kv::DDS_FREQUENCY, 4, [](Model& m, P p, R) { m.dds_.SetDivider(kv::GetLE16(p + 2)); }},
      {kv::DDS_DOWNLOAD_END, 4, [](Model& m, P p, R) { m.dds_.FinishDownload(kv::GetLE16(p + 2)); }},
      {kv::DDS_CHUNK, 64, [](Model& m, P p, R) { m.dds_.WritePoints(p + 2, DDS_CHUNK_POINTS); }},
      {kv::DDS_CHUNK_PREFIX, 4, [](Model&, P, R) {}},  // announces the next chunk
      {kv::DDS_SYNC_OUT_ON, 2, [](Model& m, P, R) { m.dds_.SetSyncOut(true); }},
      {kv::DDS_SYNC_OUT_OFF, 2, [](Model& m, P, R) { m.dds_.SetSyncOut(false); }},
  };
  for (const CommandSpec& spec : COMMANDS) {
    if (spec.code == code) return &spec;
  }
  return nullptr;
}

CommandResult Model::Command(const uint8_t* packet, size_t size) {
  CommandResult result;
  const CommandSpec* spec = size > 0 ? FindCommand(packet[0]) : nullptr;
  if (spec == nullptr || size != spec->length) return result;
  result.accepted = true;
  spec->apply(*this, packet, result);
  return result;
}

}  // namespace kvsim
