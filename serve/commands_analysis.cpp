// Averaging (:ACQuire:TYPE AVERage, :ACQuire:COUNt), probes (:CHANnel<n>:PROBe),
// :AUToscale, measurement statistics (:MEASure:STATistics), the spectrum
// (:FFT) and a math channel (:MATH), all on the layer's analysis.
#include <cmath>
#include <memory>

#include "common/served_protocol.h"
#include "serve/commands.h"
#include "serve/scpi_header.h"
#include "serve/scpi_number.h"

namespace kvserve {

namespace {

// Handlers check their parameters, then change state or put an answer in c.response, returning 0
// or an error code. Acquisition and probe changes go into the settings from Pending(c); the
// spectrum and math choices are written straight into c.scope.analysis(), where the queries read
// them back. Data queries fetch the newest record through LastRecord, whose number lets
// StatisticsOf avoid counting a record twice, while spectra and math are computed afresh for each
// query. AnalysisCommands ties the handlers to their header patterns.
constexpr int64_t MAX_AVERAGES = 1024;
constexpr int64_t MAX_PEAKS = 100;

// The position found in `forms` becomes the caller's value, so each list must keep the order of
// the enum, response table or layer codes it is used with. With ACQUIRE_TYPES, "AVER" gives 2.
int Keyword(const Context& c, const std::vector<std::string_view>& forms, int* index) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  *index = MatchKeyword(param, forms);
  return *index < 0 ? ERR_ILLEGAL_PARAMETER : 0;
}

int Real(const Context& c, Unit unit, double* value) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  return ParseReal(param, unit, value);
}

// The caller builds the text beforehand, but c.response is set only once the query is known to
// carry no parameters.
int Answer(Context& c, const std::string& text) {
  if (int e = NoParams(c)) return e;
  c.response = text;
  return 0;
}

// ---- Averaging and probes ----

const std::vector<std::string_view> ACQUIRE_TYPES = {"NORMal", "PEAK", "AVERage"};
// Positions in ACQUIRE_TYPES: reordering one without the other changes what a keyword selects.
enum AcquireTypeIndex { NORMAL = 0, PEAK = 1, AVERAGE = 2 };

int AcquireType(Context& c) {
  int type = 0;
  if (int e = Keyword(c, ACQUIRE_TYPES, &type)) return e;
  kv_settings& s = Pending(c);
  // Peak detection and averaging exclude each other. Both fields are written each time, so PEAK
  // puts averages back to 1 and AVERage clears peak_detect.
  s.peak_detect = type == PEAK;
  // An averages value of 1 means averaging is off; the count to use when it is on is remembered
  // apart, in average_count.
  s.averages = type == AVERAGE ? c.scope.analysis().average_count : 1;
  return 0;
}

int AcquireTypeQuery(Context& c) {
  const kv_settings& s = c.scope.settings();
  // Averaging is tested first, so settings with both averaging and peak detection on would answer
  // AVER.
  return Answer(c, s.averages > 1 ? "AVER" : s.peak_detect ? "PEAK" : "NORM");
}

int AcquireCount(Context& c) {
  std::string param;
  int64_t count = 0;
  if (int e = OneParam(c, &param)) return e;
  // The lower limit is 2 because 1 in the settings stands for averaging off.
  if (int e = ParseInteger(param, 2, MAX_AVERAGES, &count)) return e;
  c.scope.analysis().average_count = static_cast<uint32_t>(count);
  kv_settings& s = Pending(c);
  // The count reaches the settings only while averaging is on. COUNt 16 under NORMal leaves
  // averages at 1, and a later TYPE AVERage picks up the 16.
  if (s.averages > 1) s.averages = static_cast<uint32_t>(count);
  return 0;
}

int AcquireCountQuery(Context& c) { return Answer(c, std::to_string(c.scope.analysis().average_count)); }

int ChannelProbe(Context& c) {
  int channel = 0;
  double factor = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  if (int e = Real(c, Unit::NONE, &factor)) return e;
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(factor > 0)) return ERR_DATA_OUT_OF_RANGE;
  kv_settings& s = Pending(c);
  // The scale, offset and trigger level keep their place on the screen: at the tip they grow by the factor.
  double ratio = factor / s.probe[channel];
  // Going from a factor of 1 to 10 gives a ratio of 10: 0.5 V per division becomes 5 V. Sending 10
  // again gives a ratio of 1 and changes nothing, because the ratio is taken against the stored
  // factor.
  s.channel[channel].volts_per_div *= ratio;
  s.channel[channel].offset_v *= ratio;
  // The trigger level is in volts of its source channel, so another channel's probe must not move
  // it.
  if (s.trigger_source == channel) s.trigger_level_v *= ratio;
  s.probe[channel] = factor;
  return 0;
}

int ChannelProbeQuery(Context& c) {
  int channel = 0;
  if (int e = ChannelSuffix(c, 0, &channel)) return e;
  return Answer(c, FormatReal(c.scope.settings().probe[channel]));
}

int Autoscale(Context& c) {
  if (int e = NoParams(c)) return e;
  c.scope.Interrupt(c.lock);
  kv_settings chosen{};
  chosen.size = sizeof chosen;
  int status = kv_autoset(c.scope.handle(), &chosen, nullptr);
  if (status != KV_OK) return LayerError(c, status);
  // Stored only after success, so a failed autoset leaves the scope's settings as they were. The
  // chosen settings replace them whole, without going through the message's batch.
  c.scope.set_settings(chosen);
  return 0;
}

// ---- Statistics ----

// The last record, for the analysis queries; a capture running on its own is waited for.
int LastRecord(Context& c, Record* record, uint64_t* number) {
  kvlive::Outcome last = c.scope.WaitRecord(c.lock);
  // A missing record has two causes. With status KV_OK nothing has been captured yet, which
  // answers as stale data; any other status is a failed capture, whose own error is passed on with
  // its detail.
  if (!last.record) {
    c.detail = last.status == KV_OK ? "no record yet: send :SINGle or :RUN" : "the last capture failed: " + last.detail;
    return last.status == KV_OK ? ERR_DATA_STALE : kv::ScpiErrorOfStatus(last.status);
  }
  *record = last.record;
  *number = last.number;
  return 0;
}

// No parameter selects `fallback`, one names the channel, and more are refused.
int ChannelArgument(const Context& c, int fallback, int* channel) {
  *channel = fallback;
  if (c.params.size() > 1) return ERR_PARAMETER_NOT_ALLOWED;
  return c.params.empty() ? 0 : ChannelParam(c.params[0], channel);
}

// The statistics of `channel` with the last record counted once.
int StatisticsOf(Context& c, int channel, kv_measurement_stats* out) {
  Record record;
  uint64_t number = 0;
  if (int e = LastRecord(c, &record, &number)) return e;
  AnalysisState& a = c.scope.analysis();
  // The accumulator of a channel is created by the first query that needs it, and a.stats owns it
  // from then on.
  if (!a.stats[channel]) {
    kv_stats* stats = nullptr;
    if (int status = kv_stats_create(channel, &stats); status != KV_OK) return LayerError(c, status);
    a.stats[channel].reset(stats);
  }
  // Several queries on one record must not weigh it more than once, so its number is compared with
  // the last one counted. Only the newest record is added here: if 5, 6 and 7 arrive between two
  // queries, this adds 7 alone.
  if (a.counted[channel] != number) {
    if (int status = kv_stats_add(a.stats[channel].get(), record.get()); status != KV_OK) {
      c.detail = "channel " + std::to_string(channel + 1) + " is not in the record";
      return ERR_SETTINGS_CONFLICT;
    }
    // Marked only after the add succeeded, so a record that was refused is tried again by the next
    // query.
    a.counted[channel] = number;
  }
  out->size = sizeof *out;
  return kv_stats_get(a.stats[channel].get(), out) == KV_OK ? 0 : ERR_EXECUTION;
}

// One row of the statistics table: the header that asks for a measurement, and a member pointer to
// where the layer's result struct holds it.
struct StatisticItem {
  const char* pattern;
  kv_statistic kv_measurement_stats::*field;
  double scale;  // the duty cycle is a fraction in the layer, percent on the bus
};

// The row number is the template argument of StatisticQuery, and StatisticCommands makes a command
// of each row, so a new measurement needs only a new row here.
constexpr StatisticItem STATISTIC_ITEMS[] = {
    {":MEASure:STATistics:FREQuency", &kv_measurement_stats::frequency_hz, 1},
    {":MEASure:STATistics:PERiod", &kv_measurement_stats::period_s, 1},
    {":MEASure:STATistics:VPP", &kv_measurement_stats::vpp, 1},
    {":MEASure:STATistics:VMAX", &kv_measurement_stats::vmax, 1},
    {":MEASure:STATistics:VMIN", &kv_measurement_stats::vmin, 1},
    {":MEASure:STATistics:VAVerage", &kv_measurement_stats::mean, 1},
    {":MEASure:STATistics:VRMS", &kv_measurement_stats::rms, 1},
    {":MEASure:STATistics:RISetime", &kv_measurement_stats::rise_time_s, 1},
    {":MEASure:STATistics:DUTYcycle", &kv_measurement_stats::duty_cycle, 100},
};

// "count,mean,min,max,std" of one measurement over the records counted.
template <size_t I>
int StatisticQuery(Context& c) {
  // A handler receives nothing but the Context, so the row it serves is fixed at compile time
  // through I. Without a parameter the channel is the session's waveform channel.
  int channel = 0;
  if (int e = ChannelArgument(c, c.session.wave_channel, &channel)) return e;
  kv_measurement_stats s{};
  if (int e = StatisticsOf(c, channel, &s)) return e;
  const StatisticItem& item = STATISTIC_ITEMS[I];
  const kv_statistic& v = s.*item.field;
  c.response = std::to_string(v.count);
  // The scale applies to the four values but not to the count: a mean duty cycle of 0.25 answers
  // as 25, and its deviation is scaled alike.
  for (double x : {v.mean, v.min, v.max, v.std}) c.response += "," + FormatReal(x * item.scale);
  return 0;
}

int StatisticsReset(Context& c) {
  if (int e = NoParams(c)) return e;
  // The numbers in `counted` are kept, so a record already counted is not added again after the
  // reset; such a channel starts afresh with the next record.
  for (auto& stats : c.scope.analysis().stats) kv_stats_reset(stats.get());
  return 0;
}

// Expands the indexes 0, 1, 2 and so on into one query-only CommandSpec per table row.
template <size_t... I>
std::vector<CommandSpec> StatisticCommands(std::index_sequence<I...>) {
  return {CommandSpec{STATISTIC_ITEMS[I].pattern, nullptr, StatisticQuery<I>}...};
}

// ---- Spectrum and math ----

const std::vector<std::string_view> WINDOWS = {"RECTangular", "HANNing", "HAMMing", "BHARris", "FLATtop"};
// The position is passed to kv_spectrum_levels and kv_spectrum_peaks as the unit code, so this
// order must agree with the layer's.
const std::vector<std::string_view> UNITS = {"VRMS", "DBV", "DBM"};
const std::vector<std::string_view> OPERATORS = {"ADD", "SUBTract", "MULTiply", "NEGate", "SCALe"};
// Runs parallel to OPERATORS: position 1 is matched as SUBTract and answered as SUBT. The unit and
// window tables pair with their lists in the same way.
const char* const OPERATOR_RESPONSES[] = {"ADD", "SUBT", "MULT", "NEG", "SCAL"};
const char* const UNIT_RESPONSES[] = {"VRMS", "DBV", "DBM"};
const char* const WINDOW_RESPONSES[] = {"RECT", "HANN", "HAMM", "BHAR", "FLAT"};

// Channels are stored counting from 0 and answered counting from 1, so a stored 1 reads back as
// CHAN2.
int FftSource(Context& c) {
  std::string param;
  if (int e = OneParam(c, &param)) return e;
  return ChannelParam(param, &c.scope.analysis().fft_source);
}
int FftSourceQuery(Context& c) { return Answer(c, "CHAN" + std::to_string(c.scope.analysis().fft_source + 1)); }
int FftWindow(Context& c) { return Keyword(c, WINDOWS, &c.scope.analysis().fft_window); }
int FftWindowQuery(Context& c) { return Answer(c, WINDOW_RESPONSES[c.scope.analysis().fft_window]); }
// The unit plays no part in computing the spectrum; it is applied when levels or peaks are read
// out.
int FftUnit(Context& c) { return Keyword(c, UNITS, &c.scope.analysis().fft_unit); }
int FftUnitQuery(Context& c) { return Answer(c, UNIT_RESPONSES[c.scope.analysis().fft_unit]); }

// Lets unique_ptr release a spectrum through the layer, so the early returns in the queries free
// it too.
struct SpectrumFree {
  void operator()(kv_spectrum* s) const { kv_spectrum_free(s); }
};

// The spectrum of the FFT source in the last record.
int SpectrumOf(Context& c, std::unique_ptr<kv_spectrum, SpectrumFree>* out, kv_spectrum_info* info) {
  Record record;
  uint64_t number = 0;
  if (int e = LastRecord(c, &record, &number)) return e;
  const AnalysisState& a = c.scope.analysis();
  kv_spectrum* spectrum = nullptr;
  if (int status = kv_spectrum_compute(record.get(), a.fft_source, a.fft_window, &spectrum); status != KV_OK) {
    // The computation works on a record and not on the instrument handle, so the message is asked
    // for without a handle.
    c.detail = kv_last_error(nullptr);
    return ERR_SETTINGS_CONFLICT;
  }
  // Ownership passes to the caller's pointer here; the layer calls that follow only borrow the
  // spectrum.
  out->reset(spectrum);
  info->size = sizeof *info;
  kv_spectrum_info_get(spectrum, info);
  return 0;
}

// Numbers as comma-separated reals, within the message's answer room.
int Numbers(Context& c, const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    if (!text.empty()) text += ',';
    text += FormatReal(v);
    // Checked after each number, so a long record is given up as soon as the text outgrows the
    // room. c.response is not touched in that case.
    if (text.size() > c.answer_room) {
      c.detail = "the message's answer would pass " + std::to_string(ANSWER_MAX) + " bytes";
      return ERR_TOO_MUCH_DATA;
    }
  }
  c.response = std::move(text);
  return 0;
}

int FftDataQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  std::unique_ptr<kv_spectrum, SpectrumFree> spectrum;
  kv_spectrum_info info{};
  if (int e = SpectrumOf(c, &spectrum, &info)) return e;
  // Sized from the spectrum's own bin count, which is also the count handed to the layer, so the
  // copy fits exactly.
  std::vector<double> levels(info.bins);
  kv_spectrum_levels(spectrum.get(), c.scope.analysis().fft_unit, 0, info.bins, levels.data());
  return Numbers(c, levels);
}

int FftBinQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  std::unique_ptr<kv_spectrum, SpectrumFree> spectrum;
  kv_spectrum_info info{};
  if (int e = SpectrumOf(c, &spectrum, &info)) return e;
  // Gives the bin width and the number of bins, which a client needs to lay out the levels of
  // :FFT:DATA.
  c.response = FormatReal(info.bin_hz) + "," + std::to_string(info.bins);
  return 0;
}

// "frequency,level" of the highest peaks, highest first (5, or the count asked).
int FftPeakQuery(Context& c) {
  int64_t wanted = 5;
  if (c.params.size() > 1) return ERR_PARAMETER_NOT_ALLOWED;
  if (c.params.size() == 1)
    if (int e = ParseInteger(c.params[0], 1, MAX_PEAKS, &wanted)) return e;
  std::unique_ptr<kv_spectrum, SpectrumFree> spectrum;
  kv_spectrum_info info{};
  if (int e = SpectrumOf(c, &spectrum, &info)) return e;
  // The buffer holds as many peaks as were asked for, at most 100. The layer may find fewer, so
  // only the first `count` entries are read below.
  std::vector<kv_peak> peaks(static_cast<size_t>(wanted));
  size_t count = 0;
  kv_spectrum_peaks(spectrum.get(), c.scope.analysis().fft_unit, peaks.data(), peaks.size(), &count);
  std::vector<double> values;
  // Each peak adds two numbers, so 3 peaks answer as 6 values: frequency, level, frequency, level
  // and so on.
  for (size_t i = 0; i < count; ++i) values.insert(values.end(), {peaks[i].frequency_hz, peaks[i].level});
  return Numbers(c, values);
}

int MathOperator(Context& c) { return Keyword(c, OPERATORS, &c.scope.analysis().math.op); }
int MathOperatorQuery(Context& c) { return Answer(c, OPERATOR_RESPONSES[c.scope.analysis().math.op]); }

// The source a :MATH:SOURce<n> header names: 1 (A) or 2 (B); -114 otherwise.
int MathSourceOf(Context& c, int** channel) {
  // A header without a suffix means source 1.
  int n = c.suffixes.empty() ? 1 : c.suffixes[0];
  if (n != 1 && n != 2) return ERR_HEADER_SUFFIX;
  kv_math& m = c.scope.analysis().math;
  *channel = n == 1 ? &m.a : &m.b;
  return 0;
}

// MathSourceOf picks the operand and ChannelParam fills it in through the pointer, so one handler
// serves both sources.
int MathSource(Context& c) {
  int* channel = nullptr;
  std::string param;
  if (int e = MathSourceOf(c, &channel)) return e;
  if (int e = OneParam(c, &param)) return e;
  return ChannelParam(param, channel);
}

int MathSourceQuery(Context& c) {
  int* channel = nullptr;
  if (int e = MathSourceOf(c, &channel)) return e;
  return Answer(c, "CHAN" + std::to_string(*channel + 1));
}

int MathGain(Context& c) { return Real(c, Unit::NONE, &c.scope.analysis().math.gain); }
int MathGainQuery(Context& c) { return Answer(c, FormatReal(c.scope.analysis().math.gain)); }
int MathOffset(Context& c) { return Real(c, Unit::VOLT, &c.scope.analysis().math.offset_v); }
int MathOffsetQuery(Context& c) { return Answer(c, FormatReal(c.scope.analysis().math.offset_v)); }
// The product of two voltages is in square volts; the other operators keep volts.
int MathUnitQuery(Context& c) { return Answer(c, c.scope.analysis().math.op == KV_MATH_MULTIPLY ? "V^2" : "V"); }

int MathDataQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  Record record;
  uint64_t number = 0;
  if (int e = LastRecord(c, &record, &number)) return e;
  kv_record* math = nullptr;
  if (int status = kv_record_math(record.get(), &c.scope.analysis().math, &math); status != KV_OK) {
    c.detail = kv_last_error(nullptr);
    return ERR_SETTINGS_CONFLICT;
  }
  // Takes ownership at once, so the math record is freed on every way out, including a refusal by
  // Numbers.
  std::unique_ptr<kv_record, void (*)(kv_record*)> owned(math, kv_record_free);
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(math, &info);
  std::vector<double> volts(info.length);
  // The result is a record of its own and is read from its channel 0, whichever channels were the
  // sources.
  kv_record_volts_f64(math, 0, 0, info.length, volts.data());
  return Numbers(c, volts);
}

}  // namespace

const std::vector<CommandSpec>& AnalysisCommands() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<CommandSpec> commands = [] {
    // The entries marked true are the ones whose set handlers edit the settings from Pending(c). A
    // new handler that does so needs the mark too.
    std::vector<CommandSpec> all = {
        {":ACQuire:TYPE", AcquireType, AcquireTypeQuery, true},
        {":ACQuire:COUNt", AcquireCount, AcquireCountQuery, true},
        {":CHANnel#:PROBe", ChannelProbe, ChannelProbeQuery, true},
        {":AUToscale", Autoscale, nullptr},
        {":MEASure:STATistics:RESet", StatisticsReset, nullptr},
        {":FFT:SOURce", FftSource, FftSourceQuery},
        {":FFT:WINDow", FftWindow, FftWindowQuery},
        {":FFT:UNIT", FftUnit, FftUnitQuery},
        {":FFT:DATA", nullptr, FftDataQuery},
        {":FFT:BIN", nullptr, FftBinQuery},
        {":FFT:PEAK", nullptr, FftPeakQuery},
        {":MATH:OPERator", MathOperator, MathOperatorQuery},
        {":MATH:SOURce#", MathSource, MathSourceQuery},
        {":MATH:GAIN", MathGain, MathGainQuery},
        {":MATH:OFFSet", MathOffset, MathOffsetQuery},
        {":MATH:UNIT", nullptr, MathUnitQuery},
        {":MATH:DATA", nullptr, MathDataQuery},
    };
    auto statistics = StatisticCommands(std::make_index_sequence<std::size(STATISTIC_ITEMS)>());
    all.insert(all.end(), statistics.begin(), statistics.end());
    return all;
  }();
  return commands;
}

}  // namespace kvserve
