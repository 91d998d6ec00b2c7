#include "cli/capture.h"

#include "cli/host.h"

#include <chrono>
#include <new>
#include <thread>

namespace kvscope {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t LEVEL_TABLE_VALUES = 72;  // nine (zero, full) rows per channel
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(5);
// Stream reads fail for this long before the instrument counts as gone.
constexpr auto STREAM_SILENCE = std::chrono::seconds(3);
// Samples per channel a stream's arrays hold: a roll's discard read fills
// 1024, the first read of a scan (which starts at the trigger position 0) at most 512.
constexpr uint32_t ROLL_BUFFER = 1024;

bool Check(bool ok, const char* what, std::string* why) {
  if (!ok) *why = std::string(what) + " failed: the instrument did not take it";
  return ok;
}

ChannelTriggerSettings InputSettings(const CaptureSettings& s) {
  ChannelTriggerSettings input{};
  for (int c = 0; c < CHANNELS; ++c) {
    input.ChannelOn[c] = (s.channel_mask >> c) & 1u;
    input.VoltDivIndex[c] = s.volt_div;
  }
  input.TriggerSource = s.trigger_source;
  return input;
}

ReadControl MakeControl(const CaptureSettings& s) {
  ReadControl control{};
  control.ChannelMask = s.channel_mask;
  control.TimeBaseIndex = s.time_base;
  control.TriggerSource = s.trigger_source;
  control.TriggerPosition = s.trigger_position;
  control.ReadLength = s.length;
  return control;
}

// All four arrays are written by a readout, whichever channels are on.
bool Allocate(Record* record, uint32_t length, std::string* why) {
  try {
    for (auto& channel : record->channels) channel.assign(length, 0);
  } catch (const std::bad_alloc&) {
    *why = "not enough memory for " + std::to_string(length) + " samples per channel";
    return false;
  }
  return true;
}

bool WaitForPack(const Scope& scope, Clock::duration timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (scope.api().GetPackState(scope.index()) != 0) return true;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return false;
}

}  // namespace

bool Configure(const Scope& scope, const CaptureSettings& s, std::string* why) {
  const ScopeApi& api = scope.api();
  uint32_t device = scope.index();
  uint16_t table[LEVEL_TABLE_VALUES] = {};
  if (!Check(api.ReadCalibrationData(device, table, LEVEL_TABLE_VALUES) != 0,
             "reading the calibration table", why) ||
      !Check(api.SetCHAndTrigger(device, InputSettings(s)) != 0, "channel setup", why)) {
    return false;
  }
  for (uint16_t c = 0; c < CHANNELS; ++c) {
    if (((s.channel_mask >> c) & 1u) == 0) continue;
    if (!Check(api.SetCHPos(device, table, s.volt_div, s.channel_position, c) != 0,
               "channel position", why)) {
      return false;
    }
  }
  return Check(api.SetVTriggerLevel(device, 0, s.trigger_level) != 0, "trigger level", why) &&
         Check(api.SetSampleRate(device, s.time_base, 0) != 0, "sample rate", why) &&
         Check(api.SetHTriggerLength(device, s.length, s.trigger_position, s.time_base, 0) != 0,
               "record length", why) &&
         Check(api.SetTriggerAndSyncOutput(device, 0, s.falling ? 1 : 0, 0, 0, 0, 0, 0, 0) != 0,
               "trigger mode", why);
}

bool CaptureRecord(const Scope& scope, const CaptureSettings& s, unsigned retries,
                   Record* record, std::string* why) {
  const ScopeApi& api = scope.api();
  uint32_t device = scope.index();
  if (!Allocate(record, s.length, why) || !Configure(scope, s, why) ||
      !Check(api.StartCollectData(device) != 0, "starting the acquisition", why) ||
      !Check(api.StartTrigger(device) != 0, "arming the trigger", why)) {
    return false;
  }
  auto timeout = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(s.trigger_timeout));
  record->forced = false;
  if (!WaitForPack(scope, timeout)) {
    record->forced = true;
    if (!Check(api.ForceTrigger(device) != 0, "forcing the trigger", why)) return false;
    if (!WaitForPack(scope, std::chrono::seconds(2))) {
      *why = "the instrument never finished the record";
      return false;
    }
  }
  ReadControl control = MakeControl(s);
  auto& ch = record->channels;
  for (record->attempts = 1; record->attempts <= retries + 1; ++record->attempts) {
    if (api.GetData(device, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), &control) != 0) {
      return true;
    }
  }
  record->attempts = retries + 1;
  *why = "reading the record failed " + std::to_string(retries + 1) +
         " time(s) (--retries " + std::to_string(retries) + ")";
  return false;
}

namespace {

using StreamRead = decltype(ScopeApi::GetRollData);  // the roll and scan reads share one type

bool ArmRoll(const Scope& scope, std::string* why) {
  const ScopeApi& api = scope.api();
  return Check(api.OpenRollMode(scope.index()) != 0, "switching roll mode on", why) &&
         Check(api.StartCollectData(scope.index()) != 0, "starting the acquisition", why) &&
         Check(api.StartRoll(scope.index()) != 0, "arming the roll readout", why);
}

bool ArmScan(const Scope& scope, std::string* why) {
  return Check(scope.api().StartCollectData(scope.index()) != 0, "starting the acquisition", why);
}

bool EndRoll(const Scope& scope, std::string* why) {
  return Check(scope.api().CloseRollMode(scope.index()) != 0, "switching roll mode off", why);
}

// A started scan needs no ending: the next capture starts its own record.
bool EndScan(const Scope&, std::string*) { return true; }

// How each kind of stream is armed, read and ended.
struct StreamRules {
  StreamKind kind;
  const char* name;
  StreamRead ScopeApi::*read;
  bool (*arm)(const Scope& scope, std::string* why);
  bool (*end)(const Scope& scope, std::string* why);
};
constexpr StreamRules STREAM_RULES[] = {
    {StreamKind::ROLL, "roll", &ScopeApi::GetRollData, ArmRoll, EndRoll},
    {StreamKind::SCAN, "scan", &ScopeApi::GetScanData, ArmScan, EndScan},
};

const StreamRules& RulesOf(StreamKind kind) {
  for (const StreamRules& rules : STREAM_RULES) {
    if (rules.kind == kind) return rules;
  }
  return STREAM_RULES[0];
}

// Samples a read delivered: a scan's progress grows by them; every roll
// read after the first (which only drops the armed samples) brings a chunk.
size_t Delivered(StreamKind kind, uint32_t before, const ReadControl& control) {
  if (kind == StreamKind::SCAN) return control.ReadProgress - before;
  return before == 0 ? 0 : ROLL_CHUNK;
}

}  // namespace

bool StreamSamples(const Scope& scope, const CaptureSettings& settings, StreamKind kind,
                   uint64_t samples, const ChunkSink& sink, StreamStats* stats, std::string* why) {
  const StreamRules& rules = RulesOf(kind);
  CaptureSettings s = settings;
  if (kind == StreamKind::SCAN) {
    if (samples > UINT32_MAX) {
      *why = "a scan holds at most " + std::to_string(UINT32_MAX) + " samples per channel";
      return false;
    }
    s.length = static_cast<uint32_t>(samples);
    s.trigger_position = 0;
  } else {
    s.length = ROLL_BUFFER;
  }
  CatchStopSignals();
  if (!Configure(scope, s, why)) return false;
  bool ok = rules.arm(scope, why);
  ReadControl control = MakeControl(s);
  std::array<std::vector<uint16_t>, CHANNELS> buffers;
  for (auto& b : buffers) b.assign(ROLL_BUFFER, 0);
  ChannelBlocks blocks = {buffers[0].data(), buffers[1].data(), buffers[2].data(),
                          buffers[3].data()};
  StreamRead read = scope.api().*rules.read;
  auto last_good = Clock::now();
  while (ok && stats->samples < samples && !StopRequested()) {
    uint32_t before = control.ReadProgress;
    // The first roll call only drops what was armed and says 0 even when it worked.
    bool got = read(scope.index(), buffers[0].data(), buffers[1].data(), buffers[2].data(),
                    buffers[3].data(), &control) != 0 ||
               (before == 0 && control.ReadProgress != 0);
    if (!got && before == 0) {
      *why = std::string("the first ") + rules.name + " read failed";
      ok = false;
    } else if (!got) {
      ++stats->gaps;
      if (Clock::now() - last_good > STREAM_SILENCE) {
        *why = std::string("the instrument stopped delivering ") + rules.name + " data";
        ok = false;
      }
    } else {
      last_good = Clock::now();
      size_t count = Delivered(kind, before, control);
      stats->samples += count;
      ok = count == 0 || sink(blocks, count, why);
    }
  }
  std::string end_why;
  if (!rules.end(scope, &end_why) && ok) {
    *why = end_why;
    ok = false;
  }
  return ok;
}

}  // namespace kvscope
