// What every file writer knows of the samples it writes: the record's
// metadata, each channel's scale, and the '#' metadata lines of the text
// formats. Writers take codes and turn them into volts themselves, or take
// the volts of computed channels as they are.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvscope.h"

namespace kvlayer {

// One metadata entry: `value` is a number's text when `literal` (written
// bare in JSON: numbers, true, false), else free text.
struct MetaItem {
  std::string key;
  std::string value;
  bool literal = false;
};

struct Layout {
  kv_record_info info{};
  std::array<double, KV_CHANNELS> position{};  // code of each channel's 0 V
  std::vector<int> channels;                    // channels in the file, ascending
  bool raw = false;                             // codes instead of volts
  std::string source;                           // the instrument's address, "" when unknown

  // From a record's or stream's metadata; `source` may be empty.
  static Layout Of(const kv_record_info& info, uint32_t flags, const std::string& source);
  double TimeOf(uint64_t index) const;
  double VoltsOf(int channel, double code) const;
  // The metadata every text format carries, in order. Keys name their unit
  // (`sample_rate_hz`, `CH1_offset_V`) so values are plain numbers. A
  // stream's length and every file's over-range channels are known only at
  // the end: the writers put those there (a record's CSV also up front).
  std::vector<MetaItem> Metadata() const;
  // The data columns: "time_s", then "CH1_V" (volts) or "CH1_code" (raw) per channel.
  std::vector<std::string> Columns() const;
  // "CH1, CH3" list of the channels in `mask`, "none" for 0.
  std::string ChannelNames(uint32_t mask) const;
};

using Blocks = std::array<const uint16_t*, KV_CHANNELS>;
// The volts of channels computed rather than converted (averages, math),
// null for the others.
using VoltBlocks = std::array<const float*, KV_CHANNELS>;

// One file format written as a stream: header, blocks of samples, end.
class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  virtual bool Begin(std::string* detail) = 0;
  // Appends `count` samples of every channel of the layout; over_range
  // collects the channels whose codes reached the converter's ends.
  virtual bool Append(const Blocks& blocks, size_t count, std::string* detail) = 0;
  // The same with the exact volts of the channels set in `volts`; `blocks`
  // still holds every channel's codes. Formats that store volts write these
  // (CSV and JSON as the float's shortest text, npy and .sr as float32);
  // the others write the codes.
  virtual bool AppendVolts(const Blocks& blocks, const VoltBlocks& volts, size_t count, std::string* detail) {
    (void)volts;
    return Append(blocks, count, detail);
  }
  // Ends the file; `over_range` is the mask of the whole stream.
  virtual bool Finish(uint32_t over_range, std::string* detail) = 0;
};

// Where a text writer's bytes go: a file, or a caller's callback. Write
// hands over all `size` bytes or fails with *detail; after a failure every
// later write fails too, without touching the destination again.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool Write(const void* data, size_t size, std::string* detail) = 0;
};

// An Output on an open file, which stays the caller's.
std::unique_ptr<Output> FileOutput(FILE* out);
// An Output that calls `write(user, data, size)` once per Write of bytes.
std::unique_ptr<Output> CallbackOutput(kv_write_fn write, void* user);

// The formats written front to back, to a file or a callback.
std::unique_ptr<FormatWriter> MakeCsvWriter(const Layout& layout, std::unique_ptr<Output> out);
std::unique_ptr<FormatWriter> MakeJsonWriter(const Layout& layout, std::unique_ptr<Output> out);
// The formats that rewrite their header at the end: a file only.
std::unique_ptr<FormatWriter> MakeNpyWriter(const Layout& layout, FILE* out);
std::unique_ptr<FormatWriter> MakeWavWriter(const Layout& layout, FILE* out);
std::unique_ptr<FormatWriter> MakeSrWriter(const Layout& layout, FILE* out);

// Writes bytes; false with the system's reason.
bool WriteBytes(FILE* out, const void* data, size_t size, std::string* detail);

// "0.0025" with "s" as "2.5 ms", three significant digits.
std::string Engineering(double value, const char* unit);
// A number as text that reads back as the same double ("1e-06", "1000000").
std::string NumberText(double value);

// Rows per piece a writer hands on at once: the file or reader gets the
// samples as they are written, and memory stays a few hundred KiB whatever
// the record's length.
constexpr size_t PIECE_ROWS = 8192;

}  // namespace kvlayer
