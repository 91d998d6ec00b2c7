#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/le_bytes.h"
#include "cli/sample_writer.h"

namespace kvscope {
namespace {

struct FormatName {
  Format format;
  const char* name;
  bool streams;
};
constexpr FormatName FORMATS[] = {{Format::CSV, "csv", true},
                                  {Format::NPY, "npy", false},
                                  {Format::WAV, "wav", false},
                                  {Format::JSON, "json", true}};

void PutLE64(uint8_t* p, uint64_t v) {
  kv::PutLE32(p, static_cast<uint32_t>(v));
  kv::PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

bool Rewind(FILE* out, std::string* why) {
  if (std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0) return true;
  *why = "the output cannot be rewound to complete its header";
  return false;
}

// npy version 1.0: magic, version, 16-bit header length, a Python dict
// padded with spaces to NPY_HEADER bytes in all, then one row per sample of
// a structured array: time_s as <f8, then per channel <f4 volts or |u1 codes.
constexpr size_t NPY_HEADER = 256;
constexpr size_t BLOCK_ROWS = 32768;  // 768 KiB of rows on four channels

class NpyWriter : public SampleWriter {
 public:
  NpyWriter(const Recording& r, FILE* out) : r_(r), out_(out), channels_(r.Channels()) {
    for (int code = 0; code < 256; ++code) {
      volts_[code] = std::bit_cast<uint32_t>(static_cast<float>(r_.VoltsOf(code)));
    }
  }

  bool Begin(std::string* why) override { return WriteHeader(why); }

  // Rows are built in a buffer of BLOCK_ROWS that stays in the cache and is
  // handed over in one write per block: no per-sample calls, no page faults
  // of a buffer the size of the record.
  bool Append(const ChannelBlocks& blocks, size_t count, std::string* why) override {
    size_t row = RowBytes();
    buffer_.resize(std::min(count, BLOCK_ROWS) * row);
    for (size_t done = 0; done < count;) {
      size_t rows = std::min(count - done, BLOCK_ROWS);
      uint8_t* p = buffer_.data();
      for (size_t i = done; i < done + rows; ++i) {
        PutLE64(p, std::bit_cast<uint64_t>(r_.TimeOf(rows_ + i)));
        p += 8;
        for (int c : channels_) {
          uint8_t code = static_cast<uint8_t>(blocks[c][i]);
          if (r_.raw) {
            *p++ = code;
          } else {
            kv::PutLE32(p, volts_[code]);
            p += 4;
          }
        }
      }
      if (!WriteBytes(out_, buffer_.data(), rows * row, why)) return false;
      done += rows;
    }
    rows_ += count;
    return true;
  }

  bool Finish(std::string* why) override {
    return Rewind(out_, why) && WriteHeader(why) && std::fseek(out_, 0, SEEK_END) == 0;
  }

 private:
  size_t RowBytes() const { return 8 + channels_.size() * (r_.raw ? 1 : 4); }

  bool WriteHeader(std::string* why) {
    std::string dict = "{'descr': [('time_s', '<f8')";
    for (int c : channels_) {
      dict += ", ('CH" + std::to_string(c + 1) + (r_.raw ? "', '|u1')" : "', '<f4')");
    }
    dict += "], 'fortran_order': False, 'shape': (" + std::to_string(rows_) + ",), }";
    size_t prefix = 10;
    dict.resize(NPY_HEADER - prefix - 1, ' ');
    dict += '\n';
    uint8_t start[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
    kv::PutLE16(start + 8, static_cast<uint32_t>(dict.size()));
    return WriteBytes(out_, start, sizeof start, why) &&
           WriteBytes(out_, dict.data(), dict.size(), why);
  }

  const Recording& r_;
  FILE* out_;
  std::vector<int> channels_;
  std::array<uint32_t, 256> volts_{};  // float32 bits of every code's volts
  std::vector<uint8_t> buffer_;
  uint64_t rows_ = 0;
};

// RIFF/WAVE, 8-bit unsigned PCM (the codes as they are: code 128 is the
// silent middle), one WAV channel per scope channel, at the sample rate.
//   offset  width  field
//   0       4      "RIFF"           4  4  file size - 8
//   8       4      "WAVE"           12 4  "fmt "     16 4  16
//   20      2      1 (PCM)          22 2  channels   24 4  sample rate
//   28      4      byte rate        32 2  block size 34 2  8 bits
//   36      4      "data"           40 4  data bytes
constexpr size_t WAV_HEADER = 44;

class WavWriter : public SampleWriter {
 public:
  WavWriter(const Recording& r, FILE* out) : r_(r), out_(out), channels_(r.Channels()) {}

  bool Begin(std::string* why) override { return WriteHeader(why); }

  bool Append(const ChannelBlocks& blocks, size_t count, std::string* why) override {
    std::vector<uint8_t> bytes(count * channels_.size());
    uint8_t* p = bytes.data();
    for (size_t i = 0; i < count; ++i) {
      for (int c : channels_) *p++ = static_cast<uint8_t>(blocks[c][i]);
    }
    data_ += bytes.size();
    if (data_ > std::numeric_limits<uint32_t>::max() - WAV_HEADER) {
      *why = "a WAV file holds at most 4 GiB of samples";
      return false;
    }
    return WriteBytes(out_, bytes.data(), bytes.size(), why);
  }

  bool Finish(std::string* why) override {
    return Rewind(out_, why) && WriteHeader(why) && std::fseek(out_, 0, SEEK_END) == 0;
  }

 private:
  bool WriteHeader(std::string* why) {
    uint8_t h[WAV_HEADER] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                             'f', 'm', 't', ' '};
    uint32_t rate = static_cast<uint32_t>(
        std::min(std::round(r_.SampleRate()), double{std::numeric_limits<uint32_t>::max()}));
    uint32_t block = static_cast<uint32_t>(channels_.size());
    kv::PutLE32(h + 4, static_cast<uint32_t>(WAV_HEADER - 8 + data_));
    kv::PutLE32(h + 16, 16);
    kv::PutLE16(h + 20, 1);
    kv::PutLE16(h + 22, block);
    kv::PutLE32(h + 24, rate);
    kv::PutLE32(h + 28, rate * block);
    kv::PutLE16(h + 32, block);
    kv::PutLE16(h + 34, 8);
    std::memcpy(h + 36, "data", 4);
    kv::PutLE32(h + 40, static_cast<uint32_t>(data_));
    return WriteBytes(out_, h, sizeof h, why);
  }

  const Recording& r_;
  FILE* out_;
  std::vector<int> channels_;
  uint64_t data_ = 0;
};

}  // namespace

bool ParseFormat(const std::string& text, Format* format, std::string* why) {
  for (const FormatName& f : FORMATS) {
    if (text == f.name) {
      *format = f.format;
      return true;
    }
  }
  *why = "--format wants csv, npy, wav or json, not '" + text + "'";
  return false;
}

const char* Extension(Format format) {
  for (const FormatName& f : FORMATS) {
    if (f.format == format) return f.name;
  }
  return "";
}

bool Streams(Format format) {
  for (const FormatName& f : FORMATS) {
    if (f.format == format) return f.streams;
  }
  return false;
}

std::unique_ptr<SampleWriter> MakeNpyWriter(const Recording& recording, FILE* out) {
  return std::make_unique<NpyWriter>(recording, out);
}

std::unique_ptr<SampleWriter> MakeWavWriter(const Recording& recording, FILE* out) {
  return std::make_unique<WavWriter>(recording, out);
}

std::unique_ptr<SampleWriter> MakeWriter(Format format, const Recording& recording, FILE* out) {
  switch (format) {
    case Format::NPY: return MakeNpyWriter(recording, out);
    case Format::WAV: return MakeWavWriter(recording, out);
    case Format::JSON: return MakeJsonWriter(recording, out);
    case Format::CSV: break;
  }
  return MakeCsvWriter(recording, out);
}

}  // namespace kvscope
