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
// Roll reads fail for this long before the instrument counts as gone.
constexpr auto ROLL_SILENCE = std::chrono::seconds(3);
// Samples per channel the roll readout's arrays hold (its discard read fills 1024).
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

bool StreamRoll(const Scope& scope, const CaptureSettings& settings, uint64_t samples,
                const ChunkSink& sink, RollStats* stats, std::string* why) {
  const ScopeApi& api = scope.api();
  uint32_t device = scope.index();
  CaptureSettings s = settings;
  s.length = ROLL_BUFFER;
  CatchStopSignals();
  if (!Configure(scope, s, why)) return false;
  bool ok = Check(api.OpenRollMode(device) != 0, "switching roll mode on", why) &&
            Check(api.StartCollectData(device) != 0, "starting the acquisition", why) &&
            Check(api.StartRoll(device) != 0, "arming the roll readout", why);
  ReadControl control = MakeControl(s);
  std::array<std::vector<uint16_t>, CHANNELS> buffers;
  for (auto& b : buffers) b.assign(ROLL_BUFFER, 0);
  ChannelBlocks blocks = {buffers[0].data(), buffers[1].data(), buffers[2].data(),
                          buffers[3].data()};
  auto last_good = Clock::now();
  while (ok && stats->samples < samples && !StopRequested()) {
    // The first call of a sequence only discards what was armed, and says 0.
    bool first = control.ReadProgress == 0;
    bool read = api.GetRollData(device, buffers[0].data(), buffers[1].data(), buffers[2].data(),
                                buffers[3].data(), &control) != 0;
    if (first) {
      ok = Check(control.ReadProgress != 0, "the first roll read", why);
      last_good = Clock::now();
      continue;
    }
    if (!read) {
      ++stats->gaps;
      if (Clock::now() - last_good > ROLL_SILENCE) {
        *why = "the instrument stopped delivering roll data";
        ok = false;
      }
      continue;
    }
    last_good = Clock::now();
    stats->samples += ROLL_CHUNK;
    ok = sink(blocks, ROLL_CHUNK, why);
  }
  if (api.CloseRollMode(device) == 0 && ok) {
    *why = "switching roll mode off failed";
    ok = false;
  }
  return ok;
}

}  // namespace kvscope
