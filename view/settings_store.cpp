#include "view/settings_store.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace kvview {
namespace {

double Number(QSettings& s, const QString& key, double fallback) {
  bool ok = false;
  const double value = s.value(key).toDouble(&ok);
  return ok && std::isfinite(value) ? value : fallback;
}

int Choice(QSettings& s, const QString& key, int fallback, int count) {
  bool ok = false;
  const int value = s.value(key).toInt(&ok);
  return ok && value >= 0 && value < count ? value : fallback;
}

bool Flag(QSettings& s, const QString& key, bool fallback) {
  return s.contains(key) ? s.value(key).toBool() : fallback;
}

// A setup file names itself, so another INI file is not taken for one.
const char* const SETUP_KIND_KEY = "setup/kind";
const char* const SETUP_KIND = "kvview setup";

QString ChannelKey(int c, const char* name) { return QString("channel%1/%2").arg(c + 1).arg(name); }

}  // namespace

Knobs LoadKnobs(QSettings& s, const Knobs& d) {
  Knobs k = d;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    k.channel[c].on = Flag(s, ChannelKey(c, "on"), d.channel[c].on);
    const double vdiv = Number(s, ChannelKey(c, "volts_per_div"), d.channel[c].volts_per_div);
    k.channel[c].volts_per_div = vdiv > 0 ? vdiv : d.channel[c].volts_per_div;
    k.channel[c].offset_v = ClampOffset(Number(s, ChannelKey(c, "offset_v"), d.channel[c].offset_v),
                                        k.channel[c].volts_per_div);
    const double probe = Number(s, ChannelKey(c, "probe"), d.channel[c].probe);
    k.channel[c].probe = probe >= MIN_PROBE && probe <= MAX_PROBE ? probe : d.channel[c].probe;
  }
  k.sample_rate_hz = std::max(0.0, Number(s, "time/sample_rate_hz", d.sample_rate_hz));
  const double per_div = Number(s, "time/seconds_per_div", d.seconds_per_div);
  k.seconds_per_div = per_div > 0 ? per_div : d.seconds_per_div;
  const double length = Number(s, "time/record_length", d.record_length);
  k.record_length = length >= 1 && length <= UINT32_MAX ? static_cast<uint32_t>(length) : d.record_length;
  k.trigger_source = Choice(s, "trigger/source", d.trigger_source, KV_CHANNELS);
  k.trigger_edge = Choice(s, "trigger/edge", d.trigger_edge, 2);
  k.trigger_level_v = Number(s, "trigger/level_v", d.trigger_level_v);
  k.trigger_position = std::clamp(Number(s, "trigger/position", d.trigger_position), 0.0, 100.0);
  k.sweep = Choice(s, "trigger/sweep", d.sweep, 2);
  k.peak_detect = Flag(s, "acquire/peak_detect", d.peak_detect);
  const double averages = Number(s, "acquire/averages", d.averages);
  k.averages = averages >= 1 && averages <= MAX_AVERAGES ? static_cast<uint32_t>(averages) : d.averages;
  k.roll = Flag(s, "acquire/roll", d.roll);
  return k;
}

void StoreKnobs(QSettings& s, const Knobs& k) {
  for (int c = 0; c < KV_CHANNELS; ++c) {
    s.setValue(ChannelKey(c, "on"), k.channel[c].on);
    s.setValue(ChannelKey(c, "volts_per_div"), k.channel[c].volts_per_div);
    s.setValue(ChannelKey(c, "offset_v"), k.channel[c].offset_v);
    s.setValue(ChannelKey(c, "probe"), k.channel[c].probe);
  }
  s.setValue("time/sample_rate_hz", k.sample_rate_hz);
  s.setValue("time/seconds_per_div", k.seconds_per_div);
  s.setValue("time/record_length", k.record_length);
  s.setValue("trigger/source", k.trigger_source);
  s.setValue("trigger/edge", k.trigger_edge);
  s.setValue("trigger/level_v", k.trigger_level_v);
  s.setValue("trigger/position", k.trigger_position);
  s.setValue("trigger/sweep", k.sweep);
  s.setValue("acquire/peak_detect", k.peak_detect);
  s.setValue("acquire/averages", k.averages);
  s.setValue("acquire/roll", k.roll);
}

CursorState LoadCursors(QSettings& s) {
  CursorState c;
  c.on = Flag(s, "cursors/on", false);
  c.channel = Choice(s, "cursors/channel", 0, KV_CHANNELS);
  c.cursors = {Number(s, "cursors/t1", 0), Number(s, "cursors/t2", 0), Number(s, "cursors/v1", 0),
               Number(s, "cursors/v2", 0)};
  return c;
}

void StoreCursors(QSettings& s, const CursorState& c) {
  s.setValue("cursors/on", c.on);
  s.setValue("cursors/channel", c.channel);
  s.setValue("cursors/t1", c.cursors.t1);
  s.setValue("cursors/t2", c.cursors.t2);
  s.setValue("cursors/v1", c.cursors.v1);
  s.setValue("cursors/v2", c.cursors.v2);
}

ViewState LoadView(QSettings& s) {
  ViewState v;
  v.zoom = Clamped({Number(s, "view/zoom_from", 0), Number(s, "view/zoom_to", 1)}, UINT64_MAX);
  v.xy.on = Flag(s, "view/xy", false);
  v.xy.x = Choice(s, "view/xy_x", 0, KV_CHANNELS);
  v.xy.y = Choice(s, "view/xy_y", 1, KV_CHANNELS);
  AnalysisKnobs& a = v.analysis;
  const AnalysisKnobs d;
  a.math_on = Flag(s, "math/on", d.math_on);
  a.math_op = Choice(s, "math/op", d.math_op, KV_MATH_NEGATE + 1);
  a.math_a = Choice(s, "math/a", d.math_a, KV_CHANNELS);
  a.math_b = Choice(s, "math/b", d.math_b, KV_CHANNELS);
  a.statistics_on = Flag(s, "statistics/on", d.statistics_on);
  a.spectrum_on = Flag(s, "spectrum/on", d.spectrum_on);
  a.spectrum_source = Choice(s, "spectrum/source", d.spectrum_source, MATH_SOURCE + 1);
  a.window = Choice(s, "spectrum/window", d.window, KV_WINDOW_FLATTOP + 1);
  a.unit = Choice(s, "spectrum/unit", d.unit, KV_LEVEL_DBM_50 + 1);
  a.averages = Choice(s, "spectrum/averages", d.averages, MAX_SPECTRUM_AVERAGES + 1);
  if (a.averages < 1) a.averages = d.averages;
  v.spectrum_cursors = {Flag(s, "spectrum/cursors", false), std::max(0.0, Number(s, "spectrum/f1", 0)),
                        std::max(0.0, Number(s, "spectrum/f2", 0))};
  return v;
}

void StoreView(QSettings& s, const ViewState& v) {
  s.setValue("view/zoom_from", v.zoom.from);
  s.setValue("view/zoom_to", v.zoom.to);
  s.setValue("view/xy", v.xy.on);
  s.setValue("view/xy_x", v.xy.x);
  s.setValue("view/xy_y", v.xy.y);
  const AnalysisKnobs& a = v.analysis;
  s.setValue("math/on", a.math_on);
  s.setValue("math/op", a.math_op);
  s.setValue("math/a", a.math_a);
  s.setValue("math/b", a.math_b);
  s.setValue("statistics/on", a.statistics_on);
  s.setValue("spectrum/on", a.spectrum_on);
  s.setValue("spectrum/source", a.spectrum_source);
  s.setValue("spectrum/window", a.window);
  s.setValue("spectrum/unit", a.unit);
  s.setValue("spectrum/averages", a.averages);
  s.setValue("spectrum/cursors", v.spectrum_cursors.on);
  s.setValue("spectrum/f1", v.spectrum_cursors.f1);
  s.setValue("spectrum/f2", v.spectrum_cursors.f2);
}

GeneratorRequest LoadGenerator(QSettings& s) {
  GeneratorRequest d, r;
  bool ok = false;
  const int shape = s.value("generator/shape").toInt(&ok);
  r.shape = ok && shape >= GeneratorRequest::TABLE && shape <= KV_DDS_SAWTOOTH ? shape : d.shape;
  r.frequency_hz = Number(s, "generator/frequency_hz", d.frequency_hz);
  r.amplitude_v = Number(s, "generator/amplitude_v", d.amplitude_v);
  r.table_path = s.value("generator/table").toString();
  return r;
}

void StoreGenerator(QSettings& s, const GeneratorRequest& r) {
  s.setValue("generator/shape", r.shape);
  s.setValue("generator/frequency_hz", r.frequency_hz);
  s.setValue("generator/amplitude_v", r.amplitude_v);
  s.setValue("generator/table", r.table_path);
}

bool SaveSetupFile(const QString& path, const ScopeSetup& setup, QString* why) {
  QSettings s(path, QSettings::IniFormat);
  s.clear();
  s.setValue(SETUP_KIND_KEY, SETUP_KIND);
  StoreKnobs(s, setup.knobs);
  StoreCursors(s, setup.cursors);
  StoreView(s, setup.view);
  s.sync();
  if (s.status() == QSettings::NoError) return true;
  *why = QObject::tr("%1 could not be written").arg(path);
  return false;
}

bool LoadSetupFile(const QString& path, const ScopeSetup& defaults, ScopeSetup* out, QString* why) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) {
    *why = QObject::tr("%1: no such readable file").arg(path);
    return false;
  }
  QSettings s(path, QSettings::IniFormat);
  if (s.status() != QSettings::NoError || s.value(SETUP_KIND_KEY).toString() != SETUP_KIND) {
    *why = QObject::tr("%1 is not a kvview setup").arg(path);
    return false;
  }
  out->knobs = LoadKnobs(s, defaults.knobs);
  out->cursors = s.contains("cursors/on") ? LoadCursors(s) : defaults.cursors;
  out->view = s.contains("view/xy") ? LoadView(s) : defaults.view;
  return true;
}

}  // namespace kvview
