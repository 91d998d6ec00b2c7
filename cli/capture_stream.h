// kvscope's roll and scan: samples streamed to a data file or stdout as they
// arrive, and a PNG of the last of them.
#pragma once

#include <string>

#include "cli/capture_session.h"

namespace kvscope {

// Streams `seconds` of a roll or scan (`kind`, a kv_stream_kind) to
// PREFIX.<format> or, with --stdout, to standard output as CSV, then plots
// the tail into PREFIX.png (no plot for an empty prefix); an exit status.
int CaptureStream(Session& s, int kind, int format, const std::string& prefix, double seconds);

}  // namespace kvscope
