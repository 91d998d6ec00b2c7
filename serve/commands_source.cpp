// The signal generator (:SOURce, :OUTPut) and :SYSTem.
#include <vector>

#include "common/dds_frequency.h"
#include "serve/commands.h"
#include "serve/scpi_header.h"
#include "serve/scpi_number.h"

namespace kvserve {

namespace {

// What kvscope.h gives the generator, checked here too so that a value
// sent while the output is off is refused when sent, not when played.
constexpr double DDS_MIN_HZ = kv::DDS_MIN_FREQUENCY;
constexpr double DDS_MAX_HZ = kv::DDS_MAX_FREQUENCY;
constexpr double DDS_MAX_AMPLITUDE_V = 2.5;
constexpr size_t DDS_TABLE_MAX = KV_DDS_TABLE_POINTS;
constexpr uint16_t DDS_CODE_MAX = 4095;

struct ShapeName {
  int shape;
  const char* keyword;
  const char* response;
};

constexpr ShapeName SHAPES[] = {
    {KV_DDS_SINE, "SINusoid", "SIN"},
    {KV_DDS_SQUARE, "SQUare", "SQU"},
    {KV_DDS_TRIANGLE, "TRIangle", "TRI"},
    {KV_DDS_SAWTOOTH, "RAMP", "RAMP"},
};

// Makes `dds` the generator's state, played when its output is on; a
// state that fails to play leaves the one before.
int Play(Context& c, DdsState dds) {
  if (dds.on) {
    c.scope.Interrupt(c.lock);
    double played = 0;
    int status = kv_dds_shape(c.scope.handle(), dds.shape, dds.frequency_hz, dds.amplitude_v, &played);
    if (status != KV_OK) return LayerError(c, status);
    dds.played_hz = played;
  }
  c.scope.set_dds(dds);
  return 0;
}

int Function(Context& c) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  for (const ShapeName& s : SHAPES)
    if (MatchesForm(param, s.keyword)) {
      DdsState dds = c.scope.dds();
      dds.shape = s.shape;
      return Play(c, dds);
    }
  return ERR_ILLEGAL_PARAMETER;
}

int FunctionQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  for (const ShapeName& s : SHAPES)
    if (s.shape == c.scope.dds().shape) c.response = s.response;
  return 0;
}

int SetAndPlay(Context& c, double DdsState::*field, double value) {
  DdsState dds = c.scope.dds();
  dds.*field = value;
  return Play(c, dds);
}

int Frequency(Context& c) {
  std::string param;
  double hz = 0;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseReal(param, Unit::HERTZ, &hz)) return e;
  if (hz < DDS_MIN_HZ || hz > DDS_MAX_HZ) return ERR_DATA_OUT_OF_RANGE;
  return SetAndPlay(c, &DdsState::frequency_hz, hz);
}

// The frequency asked for; with the output on, the one the generator plays.
int FrequencyQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  const DdsState& dds = c.scope.dds();
  c.response = FormatReal(dds.on && dds.played_hz > 0 ? dds.played_hz : dds.frequency_hz);
  return 0;
}

int Voltage(Context& c) {
  std::string param;
  double volts = 0;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseReal(param, Unit::VOLT, &volts)) return e;
  if (volts < 0 || volts > DDS_MAX_AMPLITUDE_V) return ERR_DATA_OUT_OF_RANGE;
  return SetAndPlay(c, &DdsState::amplitude_v, volts);
}

int VoltageQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = FormatReal(c.scope.dds().amplitude_v);
  return 0;
}

int Output(Context& c) {
  std::string param;
  bool on = false;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseBool(param, &on)) return e;
  DdsState dds = c.scope.dds();
  dds.on = on;
  if (on) return Play(c, dds);
  c.scope.Interrupt(c.lock);
  int status = kv_dds_output(c.scope.handle(), 0);
  if (status != KV_OK) return LayerError(c, status);
  dds.played_hz = 0;
  c.scope.set_dds(dds);
  return 0;
}

int OutputQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = c.scope.dds().on ? "1" : "0";
  return 0;
}

// :SOURce:TRACe:DATA FREQ,CODE,CODE,...: plays a table of DAC codes as one
// period at FREQ and switches the output on.
int Trace(Context& c) {
  if (c.params.size() < 2) return ERR_MISSING_PARAMETER;
  if (c.params.size() > DDS_TABLE_MAX + 1) return ERR_PARAMETER_NOT_ALLOWED;
  double hz = 0;
  if (int e = ParseReal(c.params[0], Unit::HERTZ, &hz)) return e;
  if (hz < DDS_MIN_HZ || hz > DDS_MAX_HZ) return ERR_DATA_OUT_OF_RANGE;
  std::vector<uint16_t> codes;
  for (size_t i = 1; i < c.params.size(); ++i) {
    int64_t code = 0;
    if (int e = ParseInteger(c.params[i], 0, DDS_CODE_MAX, &code)) return e;
    codes.push_back(static_cast<uint16_t>(code));
  }
  c.scope.Interrupt(c.lock);
  double played = 0;
  int status = kv_dds_table(c.scope.handle(), codes.data(), codes.size(), hz, &played);
  if (status != KV_OK) return LayerError(c, status);
  DdsState dds = c.scope.dds();
  dds.on = true;
  dds.frequency_hz = hz;
  dds.played_hz = played;
  c.scope.set_dds(dds);
  return 0;
}

int ErrorQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = c.session.status.NextError();
  return 0;
}

int ErrorCountQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = std::to_string(c.session.status.ErrorCount());
  return 0;
}

// The SCPI version the command set follows.
int VersionQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = "1999.0";
  return 0;
}

}  // namespace

const std::vector<CommandSpec>& SourceCommands() {
  static const std::vector<CommandSpec> commands = {
      {":SOURce:FUNCtion[:SHAPe]", Function, FunctionQuery},
      {":SOURce:FREQuency", Frequency, FrequencyQuery},
      {":SOURce:VOLTage[:AMPLitude]", Voltage, VoltageQuery},
      {":SOURce:TRACe:DATA", Trace, nullptr},
      {":OUTPut[:STATe]", Output, OutputQuery},
      {":SYSTem:ERRor[:NEXT]", nullptr, ErrorQuery},
      {":SYSTem:ERRor:COUNt", nullptr, ErrorCountQuery},
      {":SYSTem:VERSion", nullptr, VersionQuery},
  };
  return commands;
}

}  // namespace kvserve
