#include "cli/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/instrument.h"

namespace kvscope {
namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::vector<int> Recording::Channels() const {
  std::vector<int> channels;
  for (int c = 0; c < CHANNELS; ++c) {
    if ((settings.channel_mask >> c) & 1u) channels.push_back(c);
  }
  return channels;
}

double Recording::SampleRate() const {
  double rate = kv::SampleRateHz(profile, settings.time_base);
  bool decimated = roll || (scan && kv::IsSlowTimeBase(settings.time_base));
  return decimated ? rate / STREAM_DECIMATION : rate;
}

double Recording::TriggerIndex() const {
  if (streamed()) return 0;
  return static_cast<double>(settings.length) * settings.trigger_position / 100.0;
}

double Recording::TimeOf(uint64_t index) const {
  return (static_cast<double>(index) - TriggerIndex()) / SampleRate();
}

double Recording::VoltsOf(double code) const {
  return kv::CodeToVolts(profile, code, settings.volt_div, settings.channel_position);
}

double Recording::VoltsPerDivision() const {
  return kv::VoltsPerDivision(profile, settings.volt_div);
}

double Recording::SecondsPerDivision() const {
  double shown = streamed() ? 0 : static_cast<double>(settings.length);
  return shown / SampleRate() / profile.divisions;
}

std::vector<std::pair<std::string, std::string>> Recording::Metadata() const {
  std::string channels;
  for (int c : Channels()) channels += (channels.empty() ? "" : ",") + std::to_string(c + 1);
  std::string trigger =
      streamed() ? std::string("none (") + (roll ? "roll" : "scan") +
                       ": time runs from the first sample)"
           : "CH" + std::to_string(settings.trigger_source + 1) +
                 (settings.falling ? " falling" : " rising") + " at code " +
                 std::to_string(settings.trigger_level) + " (" +
                 Engineering(VoltsOf(settings.trigger_level), "V") + "), " +
                 std::to_string(settings.trigger_position) + "% of the record before it" +
                 (forced ? ", forced: no trigger came" : "");
  return {
      {"instrument", instrument},
      {"serial", serial.empty() ? "(unknown)" : serial},
      {"channels", channels},
      {"volts per division", Engineering(VoltsPerDivision(), "V") + " (step " +
                                 std::to_string(settings.volt_div) + ")"},
      {"time base", "step " + std::to_string(settings.time_base) +
                        (streamed() ? "" : ", " + Engineering(SecondsPerDivision(), "s") + "/div")},
      {"sample rate", Number(SampleRate()) + " Sa/s"},
      {"samples per channel", streamed() ? "as streamed" : std::to_string(settings.length)},
      {"trigger", trigger},
      {"channel position", "code " + std::to_string(settings.channel_position)},
      {"units", std::string(streamed() ? "time in seconds from the first sample; "
                                        : "time in seconds from the trigger; ") +
                    (raw ? "raw codes 0-255" : "volts = (code - position) / " +
                                                   Number(profile.codes_per_division) +
                                                   " * V/div") +
                    "; scale from the instrument profile (" + profile_source + ")"},
  };
}

}  // namespace kvscope
