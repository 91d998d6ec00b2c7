/*
 * Turns the argument list into StartOptions and a verdict: run, print and leave, or a usage error.
 * Syntax errors are settled first, then help and version, then the address and the option values,
 * so a request for help wins over a bad value. Values are written to the options as they are read,
 * so a USAGE result can leave them partly filled; only RUN means they are complete. File names are
 * passed on without being opened.
 */
#include "view/command_line.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "include/kvscope.h"

namespace kvview {

// "CH1,CH2" gives channels 0 and 1. The prefix is optional on either side, and the captured digits
// are compared without it, so "CH2,2" is refused as the same channel twice. Spaces are dropped at
// the ends only: "1, 2" does not match.
std::optional<XyView> ParseXy(const QString& text) {
  static const QRegularExpression FORM("^(?:CH)?([1-4]),(?:CH)?([1-4])$",
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = FORM.match(text.trimmed());
  if (!m.hasMatch() || m.captured(1) == m.captured(2)) return std::nullopt;
  return XyView{true, m.captured(1).toInt() - 1, m.captured(2).toInt() - 1};
}

// Channels come back counted from zero, so "ch3" gives 2; the word for math gives MATH_SOURCE,
// which shares the same int.
std::optional<int> ParseSpectrumSource(const QString& text) {
  static const QRegularExpression CHANNEL("^(?:CH)?([1-4])$", QRegularExpression::CaseInsensitiveOption);
  const QString t = text.trimmed();
  if (t.compare("math", Qt::CaseInsensitive) == 0) return MATH_SOURCE;
  const QRegularExpressionMatch m = CHANNEL.match(t);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).toInt() - 1;
}

CommandLine ParseCommandLine(const QStringList& arguments, StartOptions* out, QString* text) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A live oscilloscope window: four traces, knobs, zoom, XY, math, spectrum, cursors, "
      "measurements, history, setups and the signal generator.");
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption zoom("zoom", "Show FROM:TO of each record, as fractions (e.g. 0.45:0.55).",
                                "FROM:TO");
  const QCommandLineOption xy("xy", "XY mode: channel CHX across, CHY up (e.g. CH1,CH2).", "CHX,CHY");
  const QCommandLineOption setup("setup", "Recall the setup saved in FILE.", "FILE");
  const QCommandLineOption math("math", "Show the math channel EXPR: CHa+CHb, CHa-CHb, CHa*CHb or -CHa.",
                                "EXPR");
  const QCommandLineOption spectrum("spectrum", "Show the spectrum of CH (CH1..CH4, or MATH).", "CH");
  const QCommandLineOption reference("reference", "Draw the record saved in FILE (CSV, npy, JSON, .sr) "
                                     "beside the live traces.", "FILE");
  parser.addOptions({zoom, xy, setup, math, spectrum, reference});
  parser.addPositionalArgument("address",
                               "usb:N, lan:HOST:PORT[/SLOT] or tcp:HOST:PORT (default: the first "
                               "USB instrument found)",
                               "[ADDRESS]");
  // parse() reports a failure to the caller, where process() would print the message and end the
  // program itself.
  if (!parser.parse(arguments)) {
    *text = parser.errorText() + " (see --help)";
    return CommandLine::USAGE;
  }
  // addHelpOption registers --help-all as well, but the option it returns covers only the plain
  // help names, hence the second test.
  if (parser.isSet(help) || parser.isSet("help-all")) {
    // Read before any application object exists, the parser knows no name.
    *text = parser.helpText().replace("<executable_name>", "kvview");
    return CommandLine::DONE;
  }
  if (parser.isSet(version)) {
    *text = QString("kvview %1\n").arg(kv_version());
    return CommandLine::DONE;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) {
    *text = "one address at most (see --help)";
    return CommandLine::USAGE;
  }
  // With no positional argument the address stays empty, which asks for the first instrument
  // found.
  out->address = positional.isEmpty() ? std::string() : positional[0].toStdString();
  if (parser.isSet(zoom)) {
    out->zoom = ParseZoom(parser.value(zoom).toStdString());
    if (!out->zoom) {
      *text = QString("--zoom %1: give FROM:TO with 0 <= FROM < TO <= 1").arg(parser.value(zoom));
      return CommandLine::USAGE;
    }
  }
  if (parser.isSet(xy)) {
    out->xy = ParseXy(parser.value(xy));
    if (!out->xy) {
      *text = QString("--xy %1: give two different channels, e.g. CH1,CH2").arg(parser.value(xy));
      return CommandLine::USAGE;
    }
  }
  if (parser.isSet(math)) {
    // Parsed into fresh knobs, so a refused expression leaves out->math unset and the fields
    // ParseMath does not write keep their defaults.
    AnalysisKnobs knobs;
    if (!ParseMath(parser.value(math).toStdString(), &knobs)) {
      *text = QString("--math %1: give CHa+CHb, CHa-CHb, CHa*CHb or -CHa").arg(parser.value(math));
      return CommandLine::USAGE;
    }
    out->math = knobs;
  }
  if (parser.isSet(spectrum)) {
    out->spectrum = ParseSpectrumSource(parser.value(spectrum));
    if (!out->spectrum) {
      *text = QString("--spectrum %1: give CH1 to CH4 or MATH").arg(parser.value(spectrum));
      return CommandLine::USAGE;
    }
  }
  // value() gives an empty string for an option that was not set, so an empty name means no file
  // was asked for.
  out->setup = parser.value(setup);
  out->reference = parser.value(reference);
  return CommandLine::RUN;
}

}  // namespace kvview
