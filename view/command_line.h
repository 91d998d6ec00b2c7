// kvview's command line, read before any window exists (so --help and
// --version work without a display): the address and what the window opens
// with.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "view/frame_analysis.h"
#include "view/screen_painter.h"
#include "view/zoom.h"

namespace kvview {

struct StartOptions {
  std::string address;        // kv_open's form; empty: the first instrument found
  std::optional<Zoom> zoom;   // --zoom FROM:TO
  std::optional<XyView> xy;   // --xy CHX,CHY
  QString setup;              // --setup FILE, recalled over the kept settings
  std::optional<AnalysisKnobs> math;  // --math EXPR: its math fields, math on
  std::optional<int> spectrum;        // --spectrum CH: a channel or MATH_SOURCE
  QString reference;                  // --reference FILE: a saved record drawn beside the live one
};

enum class CommandLine { RUN, DONE, USAGE };

// Reads `arguments` (the program's name first). RUN: `out` holds what to
// open. DONE: --help or --version, `text` holds what to print. USAGE: a
// wrong argument, `text` says which.
CommandLine ParseCommandLine(const QStringList& arguments, StartOptions* out, QString* text);

// "CH1".."CH4" (or "1".."4") or "MATH", any case; nothing otherwise.
std::optional<int> ParseSpectrumSource(const QString& text);

// "CH1,CH2" or "1,2" (two different channels); nothing otherwise.
std::optional<XyView> ParseXy(const QString& text);

}  // namespace kvview
