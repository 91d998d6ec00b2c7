// :WAVeform (the last record as codes or volts) and :MEASure.
#include <cmath>

#include "common/scpi_block.h"
#include "serve/commands.h"
#include "serve/scpi_header.h"
#include "serve/scpi_number.h"

namespace kvserve {

namespace {

// Waveform formats: keyword and the number :WAVeform:PREamble? gives it.
struct FormatName {
  WaveFormat format;
  const char* keyword;
  const char* response;
  int preamble;
};

constexpr FormatName FORMATS[] = {
    {WaveFormat::BYTE, "BYTE", "BYTE", 0},
    {WaveFormat::WORD, "WORD", "WORD", 1},
    {WaveFormat::REAL, "REAL", "REAL", 2},
    {WaveFormat::ASCII, "ASCii", "ASC", 4},
};

const FormatName& NameOf(WaveFormat format) {
  for (const FormatName& f : FORMATS)
    if (f.format == format) return f;
  return FORMATS[0];
}

// The record the waveform commands read: a capture running on its own
// (:SINGle) is waited for; under :RUN the last complete one is taken. After
// a failed capture there is none: the error is the failure's.
int CurrentRecord(Context& c, int channel, Record* record, kv_record_info* info) {
  kvlive::Outcome last = c.scope.WaitRecord(c.lock);
  *record = last.record;
  if (!*record) {
    if (last.status == KV_OK) {
      c.detail = "no record yet: send :SINGle or :RUN";
      return ERR_DATA_STALE;
    }
    c.session.reported_capture = last.number;
    c.detail = "the last capture failed: " + last.detail;
    return kv::ScpiErrorOfStatus(last.status);
  }
  info->size = sizeof *info;
  kv_record_info_get(record->get(), info);
  if (!(info->channel_mask & (1u << channel))) {
    c.detail = "channel " + std::to_string(channel + 1) + " is not in the record (it was off)";
    return ERR_SETTINGS_CONFLICT;
  }
  return 0;
}

int Source(Context& c) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  return ChannelParam(param, &c.session.wave_channel);
}

int SourceQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = "CHAN" + std::to_string(c.session.wave_channel + 1);
  return 0;
}

int Format(Context& c) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  for (const FormatName& f : FORMATS)
    if (MatchesForm(param, f.keyword)) {
      c.session.wave_format = f.format;
      return 0;
    }
  return ERR_ILLEGAL_PARAMETER;
}

int FormatQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = NameOf(c.session.wave_format).response;
  return 0;
}

int PointsQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  Record record;
  kv_record_info info{};
  if (int e = CurrentRecord(c, c.session.wave_channel, &record, &info)) return e;
  c.response = std::to_string(info.length);
  return 0;
}

// format, type, points, count, x increment, x origin, x reference,
// y increment, y origin, y reference: volts = (code - yref) * yinc + yorigin
// and seconds = (index - xref) * xinc + xorigin.
int PreambleQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  Record record;
  kv_record_info info{};
  int channel = c.session.wave_channel;
  if (int e = CurrentRecord(c, channel, &record, &info)) return e;
  double xinc = 1.0 / info.sample_rate_hz;
  // The code of 0 V is the channel's position, a whole code.
  double yinc = info.volts_per_div[channel] / info.codes_per_div;
  const double values[] = {static_cast<double>(NameOf(c.session.wave_format).preamble),
                           0,
                           static_cast<double>(info.length),
                           1,
                           xinc,
                           -info.trigger_index * xinc,
                           0,
                           yinc,
                           0,
                           std::round(info.midscale_code + info.offset_v[channel] / yinc)};
  for (double v : values) {
    if (!c.response.empty()) c.response += ',';
    c.response += FormatReal(v);
  }
  return 0;
}

int DataQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  Record record;
  kv_record_info info{};
  int channel = c.session.wave_channel;
  if (int e = CurrentRecord(c, channel, &record, &info)) return e;
  WaveBlock block{record, channel, c.session.wave_format, info.length};
  uint64_t size = 0;
  if (!WavePayloadSize(block, &size)) return LayerError(c, KV_ERR_RANGE);
  if (size > kv::SCPI_BLOCK_MAX) return ERR_SETTINGS_CONFLICT;
  if (size > c.answer_room) {
    c.detail = "the message's answer would pass the " + std::to_string(c.answer_room) + " bytes left for it";
    return ERR_TOO_MUCH_DATA;
  }
  c.response = kv::ScpiBlockHeader(static_cast<size_t>(size));
  c.block = std::move(block);
  c.block_size = size;
  return 0;
}

// One measurement of the last record.
struct Measurement {
  const char* pattern;
  double kv_measurements::*field;
};

constexpr Measurement MEASUREMENTS[] = {
    {":MEASure:FREQuency", &kv_measurements::frequency_hz},
    {":MEASure:PERiod", &kv_measurements::period_s},
    {":MEASure:VPP", &kv_measurements::vpp},
    {":MEASure:VMAX", &kv_measurements::vmax},
    {":MEASure:VMIN", &kv_measurements::vmin},
    {":MEASure:VAVerage", &kv_measurements::mean},
    {":MEASure:VRMS", &kv_measurements::rms},
    {":MEASure:RISetime", &kv_measurements::rise_time_s},
    {":MEASure:DUTYcycle", &kv_measurements::duty_cycle},
};

template <size_t I>
int MeasureQuery(Context& c) {
  int channel = c.session.wave_channel;
  if (c.params.size() > 1) return ERR_PARAMETER_NOT_ALLOWED;
  if (c.params.size() == 1)
    if (int e = ChannelParam(c.params[0], &channel)) return e;
  Record record;
  kv_record_info info{};
  if (int e = CurrentRecord(c, channel, &record, &info)) return e;
  kv_measurements m{};
  m.size = sizeof m;
  int status = kv_measure(record.get(), channel, &m);
  if (status != KV_OK) return LayerError(c, status);
  double value = m.*MEASUREMENTS[I].field;
  // The duty cycle is a fraction in the layer, percent on the bus.
  if (MEASUREMENTS[I].field == &kv_measurements::duty_cycle) value *= 100;
  c.response = FormatReal(value);
  return 0;
}

template <size_t... I>
std::vector<CommandSpec> MeasureCommands(std::index_sequence<I...>) {
  return {CommandSpec{MEASUREMENTS[I].pattern, nullptr, MeasureQuery<I>}...};
}

}  // namespace

const std::vector<CommandSpec>& WaveformCommands() {
  static const std::vector<CommandSpec> commands = [] {
    std::vector<CommandSpec> all = {
        {":WAVeform:SOURce", Source, SourceQuery},
        {":WAVeform:FORMat", Format, FormatQuery},
        {":WAVeform:POINts", nullptr, PointsQuery},
        {":WAVeform:PREamble", nullptr, PreambleQuery},
        {":WAVeform:DATA", nullptr, DataQuery},
    };
    auto measure = MeasureCommands(std::make_index_sequence<std::size(MEASUREMENTS)>());
    all.insert(all.end(), measure.begin(), measure.end());
    return all;
  }();
  return commands;
}

}  // namespace kvserve
