// A roll or scan as CSV on an open stream (kvscope --stdout): '#' lines
// naming the stream, a header, then a row per sample as chunks arrive, each
// chunk flushed so a pipe reader gets it at once.
#pragma once

#include <cstdio>
#include <string>

#include "kvscope.h"

namespace kvscope {

class StreamCsv {
 public:
  // `raw`: codes 0-255 instead of volts.
  StreamCsv(FILE* out, bool raw) : out_(out), raw_(raw) {}

  // The '#' lines and the header. False when the write fails (errno set).
  bool Begin(const kv_record_info& info, const std::string& instrument);
  // One row per sample of the chunk. False when the write fails (errno set:
  // EPIPE when the reader has gone).
  bool Append(const kv_chunk& chunk);

 private:
  FILE* out_;
  bool raw_;
  kv_record_info info_{};
};

}  // namespace kvscope
