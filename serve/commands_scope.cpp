// Channels, time base, acquisition and trigger.
#include <cmath>

#include "common/served_protocol.h"
#include "serve/commands.h"
#include "serve/scpi_header.h"
#include "serve/scpi_number.h"

namespace kvserve {

namespace {

// One real parameter in `unit` into *value.
int RealParam(const Context& c, Unit unit, double* value) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  return ParseReal(param, unit, value);
}

int KeywordParam(const Context& c, const std::vector<std::string_view>& forms, int* index) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  *index = MatchKeyword(param, forms);
  return *index < 0 ? ERR_ILLEGAL_PARAMETER : 0;
}

int Answer(Context& c, double value) {
  if (int e = NoParams(c)) return e;
  c.response = FormatReal(value);
  return 0;
}

// A setting changed in the message's batch; a refused value leaves it alone.
template <typename Fn>
int Change(Context& c, Fn change) {
  kv_settings wanted = Pending(c);
  if (int e = change(wanted)) return e;
  c.batch.settings = wanted;
  return 0;
}

int ChannelDisplay(Context& c) {
  int channel = 0;
  std::string param;
  bool on = false;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseBool(param, &on)) return e;
  return Change(c, [&](kv_settings& s) { s.channel[channel].enabled = on; return 0; });
}

int ChannelDisplayQuery(Context& c) {
  int channel = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  if (int e = NoParams(c)) return e;
  c.response = c.scope.settings().channel[channel].enabled ? "1" : "0";
  return 0;
}

int ChannelScale(Context& c) {
  int channel = 0;
  double volts = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  if (int e = RealParam(c, Unit::VOLT, &volts)) return e;
  if (!(volts > 0)) return ERR_DATA_OUT_OF_RANGE;
  return Change(c, [&](kv_settings& s) { s.channel[channel].volts_per_div = volts; return 0; });
}

int ChannelScaleQuery(Context& c) {
  int channel = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  return Answer(c, c.scope.settings().channel[channel].volts_per_div);
}

int ChannelOffset(Context& c) {
  int channel = 0;
  double volts = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  if (int e = RealParam(c, Unit::VOLT, &volts)) return e;
  return Change(c, [&](kv_settings& s) { s.channel[channel].offset_v = volts; return 0; });
}

int ChannelOffsetQuery(Context& c) {
  int channel = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  return Answer(c, c.scope.settings().channel[channel].offset_v);
}

int TimebaseScale(Context& c) {
  double seconds = 0;
  if (int e = RealParam(c, Unit::SECOND, &seconds)) return e;
  if (!(seconds > 0)) return ERR_DATA_OUT_OF_RANGE;
  return Change(c, [&](kv_settings& s) {
    s.sample_rate_hz = 0;
    s.seconds_per_div = seconds;
    return 0;
  });
}

int TimebaseScaleQuery(Context& c) { return Answer(c, c.scope.settings().seconds_per_div); }

int SampleRate(Context& c) {
  double hertz = 0;
  if (int e = RealParam(c, Unit::HERTZ, &hertz)) return e;
  if (!(hertz > 0)) return ERR_DATA_OUT_OF_RANGE;
  return Change(c, [&](kv_settings& s) { s.sample_rate_hz = hertz; return 0; });
}

int SampleRateQuery(Context& c) { return Answer(c, c.scope.settings().sample_rate_hz); }

int Points(Context& c) {
  std::string param;
  int64_t points = 0;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseInteger(param, 1, UINT32_MAX, &points)) return e;
  return Change(c, [&](kv_settings& s) { s.record_length = static_cast<uint32_t>(points); return 0; });
}

int PointsQuery(Context& c) { return Answer(c, c.scope.settings().record_length); }

int TriggerSource(Context& c) {
  std::string param;
  int channel = 0;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ChannelParam(param, &channel)) return e;
  return Change(c, [&](kv_settings& s) { s.trigger_source = channel; return 0; });
}

int TriggerSourceQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = "CHAN" + std::to_string(c.scope.settings().trigger_source + 1);
  return 0;
}

const std::vector<std::string_view> SLOPES = {"POSitive", "NEGative"};

int TriggerSlope(Context& c) {
  int slope = 0;
  if (int e = KeywordParam(c, SLOPES, &slope)) return e;
  return Change(c, [&](kv_settings& s) {
    s.trigger_edge = slope == 0 ? KV_EDGE_RISING : KV_EDGE_FALLING;
    return 0;
  });
}

int TriggerSlopeQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = c.scope.settings().trigger_edge == KV_EDGE_FALLING ? "NEG" : "POS";
  return 0;
}

int TriggerLevel(Context& c) {
  double volts = 0;
  if (int e = RealParam(c, Unit::VOLT, &volts)) return e;
  return Change(c, [&](kv_settings& s) { s.trigger_level_v = volts; return 0; });
}

int TriggerLevelQuery(Context& c) { return Answer(c, c.scope.settings().trigger_level_v); }

const std::vector<std::string_view> SWEEPS = {"AUTO", "NORMal"};

int TriggerSweep(Context& c) {
  int sweep = 0;
  if (int e = KeywordParam(c, SWEEPS, &sweep)) return e;
  return Change(c, [&](kv_settings& s) {
    s.sweep = sweep == 0 ? KV_SWEEP_AUTO : KV_SWEEP_NORMAL;
    return 0;
  });
}

int TriggerSweepQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = c.scope.settings().sweep == KV_SWEEP_NORMAL ? "NORM" : "AUTO";
  return 0;
}

int TriggerPosition(Context& c) {
  double percent = 0;
  if (int e = RealParam(c, Unit::PERCENT, &percent)) return e;
  if (percent < 0 || percent > 100) return ERR_DATA_OUT_OF_RANGE;
  return Change(c, [&](kv_settings& s) { s.trigger_position = percent; return 0; });
}

int TriggerPositionQuery(Context& c) { return Answer(c, c.scope.settings().trigger_position); }

int TriggerTimeout(Context& c) {
  double seconds = 0;
  if (int e = RealParam(c, Unit::SECOND, &seconds)) return e;
  if (!(seconds > 0) || seconds > 3600) return ERR_DATA_OUT_OF_RANGE;
  return Change(c, [&](kv_settings& s) { s.trigger_timeout_s = seconds; return 0; });
}

int TriggerTimeoutQuery(Context& c) { return Answer(c, c.scope.settings().trigger_timeout_s); }

// WAIT while a capture waits or runs, TD (triggered) when the last one
// completed, STOP before any, ERR when the last one failed.
int TriggerStatusQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  using kv::TriggerState;
  kvlive::Outcome last = c.scope.last();
  TriggerState state = c.scope.capturing() ? TriggerState::WAIT
                       : ReportFailure(c, last) ? TriggerState::FAILED
                       : last.record            ? TriggerState::TRIGGERED
                                                : TriggerState::STOP;
  c.response = kv::TriggerStateWord(state);
  return 0;
}

int Force(Context& c) {
  if (int e = NoParams(c)) return e;
  if (!c.scope.capturing()) return 0;
  int status = kv_force(c.scope.handle());
  return status == KV_OK ? 0 : LayerError(c, status);
}

// A new acquisition replaces one still waiting for its trigger.
int StartCapture(Context& c, bool repeat) {
  if (int e = NoParams(c)) return e;
  c.scope.Cancel(c.lock);
  c.scope.Start(c.lock, repeat);
  return 0;
}

int Run(Context& c) { return StartCapture(c, true); }
int Single(Context& c) { return StartCapture(c, false); }

// Ends :RUN, and a capture still waiting for its trigger.
int Stop(Context& c) {
  if (int e = NoParams(c)) return e;
  c.scope.Cancel(c.lock);
  return 0;
}

}  // namespace

const std::vector<CommandSpec>& ScopeCommands() {
  static const std::vector<CommandSpec> commands = {
      {":CHANnel#:DISPlay", ChannelDisplay, ChannelDisplayQuery, true},
      {":CHANnel#:SCALe", ChannelScale, ChannelScaleQuery, true},
      {":CHANnel#:OFFSet", ChannelOffset, ChannelOffsetQuery, true},
      {":TIMebase:SCALe", TimebaseScale, TimebaseScaleQuery, true},
      {":ACQuire:SRATe", SampleRate, SampleRateQuery, true},
      {":ACQuire:POINts", Points, PointsQuery, true},
      {":TRIGger[:EDGE]:SOURce", TriggerSource, TriggerSourceQuery, true},
      {":TRIGger[:EDGE]:SLOPe", TriggerSlope, TriggerSlopeQuery, true},
      {":TRIGger[:EDGE]:LEVel", TriggerLevel, TriggerLevelQuery, true},
      {":TRIGger:SWEep", TriggerSweep, TriggerSweepQuery, true},
      {":TRIGger:POSition", TriggerPosition, TriggerPositionQuery, true},
      {":TRIGger:TIMeout", TriggerTimeout, TriggerTimeoutQuery, true},
      {":TRIGger:STATus", nullptr, TriggerStatusQuery},
      {":TRIGger:FORCe", Force, nullptr},
      {":RUN", Run, nullptr},
      {":STOP", Stop, nullptr},
      {":SINGle", Single, nullptr},
  };
  return commands;
}

}  // namespace kvserve
