// npy and WAV: binary rows with their header rewritten at the end with the
// final count.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/le_bytes.h"
#include "libkvscope/layout.h"

namespace kvlayer {
namespace {

void PutLE64(uint8_t* p, uint64_t v) {
  kv::PutLE32(p, static_cast<uint32_t>(v));
  kv::PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

bool Rewind(FILE* out, std::string* detail) {
  if (std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0) return true;
  *detail = "the file cannot be rewound to complete its header (is it a pipe?)";
  return false;
}

// npy version 1.0: magic, version, 16-bit header length, a Python dict
// padded with spaces to NPY_HEADER bytes in all, then one row per sample of
// a structured array: time_s as <f8, then per channel <f4 volts or |u1 codes.
constexpr size_t NPY_HEADER = 256;
constexpr size_t BLOCK_ROWS = 32768;  // 768 KiB of rows on four channels

class NpyWriter : public FormatWriter {
 public:
  NpyWriter(const Layout& l, FILE* out) : l_(l), out_(out) {
    for (int c : l.channels) {
      for (int code = 0; code < 256; ++code) {
        volts_[c][code] = std::bit_cast<uint32_t>(static_cast<float>(l.VoltsOf(c, code)));
      }
    }
  }

  bool Begin(std::string* detail) override { return WriteHeader(detail); }

  // Rows are built in a buffer of BLOCK_ROWS that stays in the cache and is
  // handed over in one write per block.
  bool Append(const Blocks& blocks, size_t count, std::string* detail) override {
    return AppendVolts(blocks, VoltBlocks{}, count, detail);
  }

  bool AppendVolts(const Blocks& blocks, const VoltBlocks& volts, size_t count, std::string* detail) override {
    size_t row = RowBytes();
    buffer_.resize(std::min(count, BLOCK_ROWS) * row);
    for (size_t done = 0; done < count;) {
      size_t rows = std::min(count - done, BLOCK_ROWS);
      uint8_t* p = buffer_.data();
      for (size_t i = done; i < done + rows; ++i) {
        PutLE64(p, std::bit_cast<uint64_t>(l_.TimeOf(rows_ + i)));
        p += 8;
        for (int c : l_.channels) {
          auto code = static_cast<uint8_t>(blocks[c][i]);
          if (l_.raw) {
            *p++ = code;
          } else {
            kv::PutLE32(p, volts[c] != nullptr ? std::bit_cast<uint32_t>(volts[c][i]) : volts_[c][code]);
            p += 4;
          }
        }
      }
      if (!WriteBytes(out_, buffer_.data(), rows * row, detail)) return false;
      done += rows;
    }
    rows_ += count;
    return true;
  }

  bool Finish(uint32_t, std::string* detail) override {
    return Rewind(out_, detail) && WriteHeader(detail) && std::fseek(out_, 0, SEEK_END) == 0;
  }

 private:
  size_t RowBytes() const { return 8 + l_.channels.size() * (l_.raw ? 1 : 4); }

  bool WriteHeader(std::string* detail) {
    std::vector<std::string> columns = l_.Columns();
    std::string dict = "{'descr': [('" + columns[0] + "', '<f8')";
    for (size_t k = 1; k < columns.size(); ++k) dict += ", ('" + columns[k] + (l_.raw ? "', '|u1')" : "', '<f4')");
    dict += "], 'fortran_order': False, 'shape': (" + std::to_string(rows_) + ",), }";
    size_t prefix = 10;
    dict.resize(NPY_HEADER - prefix - 1, ' ');
    dict += '\n';
    uint8_t start[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
    kv::PutLE16(start + 8, static_cast<uint32_t>(dict.size()));
    return WriteBytes(out_, start, sizeof start, detail) && WriteBytes(out_, dict.data(), dict.size(), detail);
  }

  const Layout& l_;
  FILE* out_;
  std::array<std::array<uint32_t, 256>, KV_CHANNELS> volts_{};  // float32 bits of every code's volts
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

class WavWriter : public FormatWriter {
 public:
  WavWriter(const Layout& l, FILE* out) : l_(l), out_(out) {}

  bool Begin(std::string* detail) override { return WriteHeader(detail); }

  // Frames are interleaved into a buffer of PIECE_ROWS frames at a time.
  bool Append(const Blocks& blocks, size_t count, std::string* detail) override {
    size_t frame = l_.channels.size();
    if (data_ + count * frame > std::numeric_limits<uint32_t>::max() - WAV_HEADER) {
      *detail = "a WAV file holds at most 4 GiB of samples";
      return false;
    }
    buffer_.resize(std::min(count, PIECE_ROWS) * frame);
    for (size_t done = 0; done < count;) {
      size_t rows = std::min(count - done, PIECE_ROWS);
      uint8_t* p = buffer_.data();
      for (size_t i = done; i < done + rows; ++i) {
        for (int c : l_.channels) *p++ = static_cast<uint8_t>(blocks[c][i]);
      }
      if (!WriteBytes(out_, buffer_.data(), rows * frame, detail)) return false;
      data_ += rows * frame;
      done += rows;
    }
    return true;
  }

  bool Finish(uint32_t, std::string* detail) override {
    return Rewind(out_, detail) && WriteHeader(detail) && std::fseek(out_, 0, SEEK_END) == 0;
  }

 private:
  bool WriteHeader(std::string* detail) {
    uint8_t h[WAV_HEADER] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    auto rate = static_cast<uint32_t>(
        std::min(std::round(l_.info.sample_rate_hz), double{std::numeric_limits<uint32_t>::max()}));
    auto block = static_cast<uint32_t>(l_.channels.size());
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
    return WriteBytes(out_, h, sizeof h, detail);
  }

  const Layout& l_;
  FILE* out_;
  std::vector<uint8_t> buffer_;
  uint64_t data_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeNpyWriter(const Layout& layout, FILE* out) {
  return std::make_unique<NpyWriter>(layout, out);
}

std::unique_ptr<FormatWriter> MakeWavWriter(const Layout& layout, FILE* out) {
  return std::make_unique<WavWriter>(layout, out);
}

}  // namespace kvlayer
