// Output formats of a capture: CSV, npy, WAV and JSON, each written as a
// stream (header, any number of sample blocks, end), so a roll can append
// samples as they arrive and a record is written in one block.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/recording.h"

namespace kvscope {

enum class Format { CSV, NPY, WAV, JSON };

// "csv", "npy", "wav" or "json"; false with *why for anything else.
bool ParseFormat(const std::string& text, Format* format, std::string* why);
const char* Extension(Format format);
// Whether the format can be written to a pipe (its header never rewritten).
bool Streams(Format format);

// One sample array per channel 0..3; only the recording's channels are read.
using ChannelBlocks = std::array<const uint16_t*, CHANNELS>;

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  // Writes the header. False with *why on a write error.
  virtual bool Begin(std::string* why) = 0;
  // Appends `count` samples of every channel; sample numbers continue from the last block.
  virtual bool Append(const ChannelBlocks& blocks, size_t count, std::string* why) = 0;
  // Ends the file (rewrites the header of npy and WAV with the final count).
  virtual bool Finish(std::string* why) = 0;
};

// A writer of `format` into `out`, which must stay open until Finish. npy
// and WAV need a seekable stream. The recording must outlive the writer.
std::unique_ptr<SampleWriter> MakeWriter(Format format, const Recording& recording, FILE* out);

// Text formats, defined in text_writers.cpp.
std::unique_ptr<SampleWriter> MakeCsvWriter(const Recording& recording, FILE* out);
std::unique_ptr<SampleWriter> MakeJsonWriter(const Recording& recording, FILE* out);
// Binary formats, defined in binary_writers.cpp.
std::unique_ptr<SampleWriter> MakeNpyWriter(const Recording& recording, FILE* out);
std::unique_ptr<SampleWriter> MakeWavWriter(const Recording& recording, FILE* out);

// Shared by the writers: a write error as text.
bool WriteBytes(FILE* out, const void* data, size_t size, std::string* why);

}  // namespace kvscope
