// The shared command set: one entry per command code with its packet length
// and what it does to the instrument. Queries fill a 512-byte reply block.
#include <algorithm>

#include "base/le_bytes.h"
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
      {0x02, 2, [](Model& m, P, R) { m.acquisition_.Force(); }},
      {0x03, 2, [](Model& m, P, R) { m.acquisition_.StartCollect(); }},
      {0x04, 2, [](Model& m, P, R) { m.acquisition_.Arm(); }},
      {0x06, 2,
       [](Model& m, P, R r) {
         Block(r)[0] = m.acquisition_.StatusByte();
         m.acquisition_.Step([&m](int64_t from) { return m.SearchTrigger(from); });
       }},
      {0x18, 2, [](Model& m, P, R) { m.acquisition_.InitMemory(); }},
      {0x19, 4, [](Model& m, P p, R) { m.SetRoll(p[2] != 0); }},
      {0x1A, 10,
       [](Model& m, P p, R) {
         m.settings_.peak_counter = kv::GetLE32(p + 2);
         m.settings_.peak_detect = p[6] != 0;
       }},
      {0x0A, 2, [](Model& m, P, R r) { kv::PutLE32(Block(r), m.CounterValue()); }},
      {0x10, 4, [](Model& m, P p, R) { m.settings_.counter_control = p[2]; }},
      // Acquisition settings.
      {0x0C, 10, [](Model& m, P p, R) { m.settings_.trigger_mode = ParseTriggerMode(p); }},
      {0x0D, 4, [](Model& m, P p, R) { m.settings_.buffer_code = p[2] & 7; }},
      {0x0E, 12,
       [](Model& m, P p, R) {
         m.settings_.clock_bits = p[2] & 3;
         m.settings_.rate_counter = static_cast<int32_t>(kv::GetLE32(p + 4));
         m.memory_.timeline().SetInterval(m.acquisition_.write_position(), m.SampleInterval());
       }},
      {0x0F, 12,
       [](Model& m, P p, R) { m.acquisition_.SetLengths(TriggerShare(p + 2), TriggerShare(p + 6)); }},
      {0x16, 8,
       [](Model& m, P p, R) {
         auto level = static_cast<uint16_t>(p[4] | ((p[5] & 0x0F) << 8));
         unsigned selector = p[5] >> 4;
         if (p[2] == LEVEL_TARGET_TRIGGER) m.settings_.trigger_count = TriggerCount(level);
         // Selectors 0x1, 0x5, 0x9, 0xD name channels 0 to 3; others nothing.
         if (p[2] == LEVEL_TARGET_POSITION && selector % 4 == 1) m.memory_.SetLevel(selector / 4, level);
       }},
      // Channel and trigger configuration.
      {0x12, 10,
       [](Model& m, P p, R) { m.inputs_.Apply(kv::GetLE16(p + 2), kv::GetLE24(p + 4), kv::GetLE16(p + 8)); }},
      {0x15, 2, [](Model& m, P, R r) { kv::PutLE16(Block(r), m.inputs_.held_switch_word()); }},
      // Readout.
      {0x17, 2, [](Model& m, P, R r) { kv::PutLE24(Block(r), m.acquisition_.TriggerAddress()); }},
      {0x13, 8,
       [](Model& m, P p, R) { m.acquisition_.SetReadStart((kv::GetLE32(p + 2) + 1) & ADDRESS_MASK); }},
      {0x1B, 8, [](Model& m, P p, R) { m.acquisition_.SetReadLength(kv::GetLE32(p + 2)); }},
      {0x05, 2,
       [](Model& m, P, R r) {
         r.reply = ReplyKind::SAMPLES;
         r.samples = m.acquisition_.TakeRead();
         if (m.acquisition_.rolling()) r.samples.ready = m.RollReady(r.samples);
       }},
      // Versions.
      {0x09, 2, [](Model&, P, R r) { kv::PutLE16(Block(r) + 2, HARDWARE_VERSION); }},
      {0x2B, 2, [](Model&, P, R r) { kv::PutLE16(Block(r) + 62, FPGA_VERSION); }},
      // Network side.
      {0x21, 2, [](Model& m, P p, R) { m.network_.SetConnectionMode(p[0]); }},
      {0x22, 2, [](Model& m, P p, R) { m.network_.SetConnectionMode(p[0]); }},
      {0x28, 2, [](Model& m, P p, R) { m.network_.SetConnectionMode(p[0]); }},
      {0x29, 2, [](Model& m, P, R) { m.network_.PowerWifi(); }},
      {0x2A, 2, [](Model& m, P, R) { m.network_.ResetWifi(); }},
      // Signal generator.
      {0x30, 2, [](Model& m, P, R) { m.dds_.SetOutput(true); }},
      {0x31, 2, [](Model& m, P, R) { m.dds_.SetOutput(false); }},
      {0x33, 4, [](Model& m, P p, R) { m.dds_.SetControl(p[2]); }},
      {0x34, 4, [](Model& m, P p, R) { m.dds_.SetDivider(kv::GetLE16(p + 2)); }},
      {0x35, 4, [](Model& m, P p, R) { m.dds_.FinishDownload(kv::GetLE16(p + 2)); }},
      {0x36, 64, [](Model& m, P p, R) { m.dds_.WritePoints(p + 2, DDS_CHUNK_POINTS); }},
      {0x37, 4, [](Model&, P, R) {}},  // announces the next chunk
      {0x39, 2, [](Model& m, P, R) { m.dds_.SetSyncOut(true); }},
      {0x3A, 2, [](Model& m, P, R) { m.dds_.SetSyncOut(false); }},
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
