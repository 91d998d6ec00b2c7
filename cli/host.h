// What kvscope needs from the host system beyond standard C++ and the
// services it shares with libkvscope (hostio/): whole files replaced durably
// (its plots, flash images and calibration tables; captures are written by
// libkvscope), a check that an output can be written before an instrument is
// busied, stop signals, a closed pipe and a terminal check. host_posix.cpp
// implements it on POSIX, host_win32.cpp on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "hostio/hostio.h"
#include "hostio/stop_signals.h"
#include "kvscope.h"

namespace kvscope {

using kvhost::OutputFile;
using kvhost::UsbLinkAdvice;

// True when `stream` (stdout or stderr) is a terminal.
bool IsTerminal(FILE* stream);

// Writes `size` bytes to `path` through an OutputFile; false with *why.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* why);

// Whether a file can be created or replaced at `path` (its directory is
// writable; an existing file there is a writable regular file); false with *why.
bool CheckWritable(const std::string& path, std::string* why);

// Whether a stop signal came (see AbortOnStop in cli/instrument.h).
using kvhost::StopRequested;

// A write to a pipe whose reader has gone fails with EPIPE instead of
// killing the process with SIGPIPE (nothing to do on Windows).
void IgnoreBrokenPipe();
// Whether the last failed write failed because the reader has gone.
bool BrokenPipe();

// Writes `size` bytes to `stream` and flushes them, so a pipe reader gets
// them at once. False when either fails (errno set: see BrokenPipe()).
bool WriteNow(FILE* stream, const void* data, size_t size);

}  // namespace kvscope
