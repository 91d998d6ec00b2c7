// kvscope dds: the signal generator. Prints the frequency it actually plays.
#include <cstdio>
#include <iterator>

#include "cli/commands.h"
#include "cli/instrument.h"
#include "cli/units.h"

namespace kvscope {

const std::vector<OptionSpec> DDS_OPTIONS = {
    USB_OPTION,
    LAN_OPTION,
    TIMEOUT_OPTION,
    {"frequency", "HZ", "output frequency, 1 to 100M: 1000, 2.5k, 1MHz (default 1000)"},
    {"shape", "sine|square|triangle|sawtooth", "the waveform (default sine)"},
    {"amplitude", "VOLTS", "peak volts of the shape, 0-2.5: 1, 500mV (default 1)"},
    {"table", "FILE", "play the DAC codes 0-4095 of a CSV file instead of a shape"},
    {"column", "N", "the table's column to play, from 1 (default 1)"},
};

namespace {

constexpr uint64_t MAX_COLUMN = 1000;
constexpr size_t WHY_SIZE = 512;

struct Shape {
  const char* name;
  kv_dds_waveform waveform;
};
constexpr Shape SHAPES[] = {{"sine", KV_DDS_SINE},
                            {"square", KV_DDS_SQUARE},
                            {"triangle", KV_DDS_TRIANGLE},
                            {"sawtooth", KV_DDS_SAWTOOTH}};

bool ShapeOf(const std::string& name, int* waveform) {
  for (const Shape& s : SHAPES) {
    if (name == s.name) {
      *waveform = s.waveform;
      return true;
    }
  }
  return false;
}

std::string Hertz(double value) { return Engineering(value, "Hz"); }

// What `dds on` plays: a shape, or the points of a table file.
struct Request {
  double frequency = 1000;
  int shape = KV_DDS_SINE;
  double amplitude = 1.0;
  std::vector<uint16_t> points;  // a table when not empty
};

int ReadRequest(const Options& o, Request* r) {
  std::string why;
  if (o.Has("table") && (o.Has("shape") || o.Has("amplitude"))) {
    return Fail(EXIT_USAGE, "--table plays its own codes: give --shape and --amplitude without it");
  }
  if (o.Has("column") && !o.Has("table")) return Fail(EXIT_USAGE, "--column belongs to --table");
  uint64_t column = 1;
  if ((o.Has("frequency") &&
       !ParseQuantity(o.Text("frequency"), Quantity::HERTZ, "--frequency", &r->frequency, &why)) ||
      (o.Has("amplitude") &&
       !ParseQuantity(o.Text("amplitude"), Quantity::VOLTS, "--amplitude", &r->amplitude, &why)) ||
      !o.Unsigned("column", 1, MAX_COLUMN, &column, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  if (!ShapeOf(o.Text("shape", "sine"), &r->shape)) {
    return Fail(EXIT_USAGE, "--shape wants sine, square, triangle or sawtooth, not '" +
                                o.Text("shape") + "'");
  }
  if (!o.Has("table")) return EXIT_DONE;
  r->points.resize(KV_DDS_TABLE_POINTS);
  size_t count = 0;
  char reason[WHY_SIZE] = {};
  int status = kv_dds_load_table(o.Text("table").c_str(), static_cast<unsigned>(column),
                                 r->points.data(), r->points.size(), &count, reason, sizeof reason);
  if (status != KV_OK) return Fail(EXIT_FAILED, *reason ? reason : kv_strerror(status));
  r->points.resize(count);
  return EXIT_DONE;
}

int Play(const Instrument& instrument, const Request& r) {
  double played = 0;
  int status = r.points.empty()
                   ? kv_dds_shape(instrument.handle(), r.shape, r.frequency, r.amplitude, &played)
                   : kv_dds_table(instrument.handle(), r.points.data(), r.points.size(),
                                  r.frequency, &played);
  if (status != KV_OK) {
    return Fail(ExitStatusOf(status), instrument.Failure(status, "playing " + Hertz(r.frequency)));
  }
  if (r.points.empty()) {
    std::printf("dds on: plays %.6f Hz (asked %s)\n", played, Hertz(r.frequency).c_str());
  } else {
    std::printf("dds on: %zu-point table plays %.6f Hz as one period (asked %s)\n",
                r.points.size(), played, Hertz(r.frequency).c_str());
  }
  return EXIT_DONE;
}

}  // namespace

int RunDds(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  if (!ParseCommandLine(args, self.options, &options, &target, &why)) return Fail(EXIT_USAGE, why);
  const Args& words = options.positional();
  if (!words.empty() && words[0] == "status") {
    return Fail(EXIT_USAGE, "the instrument offers no query of its generator, so there is no "
                            "'dds status': 'dds on' prints the frequency it plays, 'dds off' stops it");
  }
  if (words.empty() || (words[0] != "on" && words[0] != "off")) {
    return Fail(EXIT_USAGE, "usage: kvscope dds on|off [options]");
  }
  if (words.size() > 1) {  // "--frequency 1 kHz": the unit came apart from its number
    return Fail(EXIT_USAGE, "'dds " + words[0] + "' does not take '" + words[1] +
                                "': a value and its unit are one word, as in --frequency 1kHz");
  }
  bool on = words[0] == "on";
  if (!on && !options.OnlyThese({"usb", "lan", "timeout"}, "dds off", &why)) {
    return Fail(EXIT_USAGE, why);
  }
  Request request;
  if (on) {
    if (int status = ReadRequest(options, &request); status != EXIT_DONE) return status;
  }
  int status = EXIT_FAILED;
  auto instrument = Instrument::Open(target, {}, &why, &status);
  if (!instrument) return Fail(status, why);
  if (on) return Play(*instrument, request);
  if (int off = kv_dds_output(instrument->handle(), 0); off != KV_OK) {
    return Fail(EXIT_FAILED, instrument->Failure(off, "switching the output off"));
  }
  std::printf("dds off\n");
  return EXIT_DONE;
}

}  // namespace kvscope
