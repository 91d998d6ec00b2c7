// sigrok session files (.sr, format version 2): a ZIP archive of stored
// entries holding "version", "metadata" and the analog samples of each
// channel as little-endian float32 volts in chunks "analog-1-N-M".
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/le_bytes.h"
#include "libkvscope/layout.h"
#include "libkvscope/zip_store.h"

namespace kvlayer {
namespace {

// Samples per channel in one chunk entry (1 MiB of float32): what waits in
// memory for its entry is at most this per channel.
constexpr size_t CHUNK_SAMPLES = 1u << 18;
constexpr uint64_t MAX_ARCHIVE = std::numeric_limits<uint32_t>::max();

class SrWriter : public FormatWriter {
 public:
  SrWriter(const Layout& l, FILE* out) : l_(l), out_(out), pending_(l.channels.size()) {
    for (int c : l.channels) {
      for (int code = 0; code < 256; ++code) {
        values_[c][code] = std::bit_cast<uint32_t>(static_cast<float>(l.raw ? code : l.VoltsOf(c, code)));
      }
    }
  }

  bool Begin(std::string* detail) override { return Put("version", "2", 1, detail); }

  bool Append(const Blocks& blocks, size_t count, std::string* detail) override {
    return AppendVolts(blocks, VoltBlocks{}, count, detail);
  }

  // Computed channels keep their float32 volts, raw files their codes.
  bool AppendVolts(const Blocks& blocks, const VoltBlocks& volts, size_t count, std::string* detail) override {
    for (size_t done = 0; done < count;) {
      size_t take = std::min(count - done, CHUNK_SAMPLES - pending_count_);
      for (size_t k = 0; k < l_.channels.size(); ++k) {
        int c = l_.channels[k];
        std::vector<uint8_t>& bytes = pending_[k];
        size_t at = bytes.size();
        bytes.resize(at + take * 4);
        const float* exact = l_.raw ? nullptr : volts[c];
        for (size_t i = 0; i < take; ++i) {
          uint32_t value = exact != nullptr ? std::bit_cast<uint32_t>(exact[done + i])
                                            : values_[c][blocks[c][done + i] & 0xFF];
          kv::PutLE32(&bytes[at + i * 4], value);
        }
      }
      pending_count_ += take;
      done += take;
      if (pending_count_ == CHUNK_SAMPLES && !FlushChunk(detail)) return false;
    }
    return true;
  }

  bool Finish(uint32_t, std::string* detail) override {
    if (pending_count_ > 0 && !FlushChunk(detail)) return false;
    std::string metadata = Metadata();
    if (!Put("metadata", metadata.data(), metadata.size(), detail)) return false;
    std::vector<uint8_t> directory = zip::CentralDirectory(entries_, static_cast<uint32_t>(offset_));
    return Write(directory.data(), directory.size(), detail);
  }

 private:
  std::string Metadata() const {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", std::round(l_.info.sample_rate_hz));
    std::string text = "[global]\nsigrok version=0.5.2\n\n[device 1]\ntotal probes=0\nsamplerate=" +
                       std::string(rate) + "\ntotal analog=" + std::to_string(l_.channels.size()) + "\n";
    for (size_t k = 0; k < l_.channels.size(); ++k) {
      text += "analog" + std::to_string(k + 1) + "=CH" + std::to_string(l_.channels[k] + 1) +
              (l_.raw ? "_code\n" : "\n");
    }
    return text;
  }

  bool FlushChunk(std::string* detail) {
    ++chunk_;
    for (size_t k = 0; k < pending_.size(); ++k) {
      std::string name = "analog-1-" + std::to_string(k + 1) + "-" + std::to_string(chunk_);
      if (!Put(name, pending_[k].data(), pending_[k].size(), detail)) return false;
      pending_[k].clear();
    }
    pending_count_ = 0;
    return true;
  }

  bool Put(const std::string& name, const void* data, size_t size, std::string* detail) {
    if (offset_ + size + 1024 > MAX_ARCHIVE) {
      *detail = "a sigrok session file holds at most 4 GiB";
      return false;
    }
    zip::Entry entry{name, zip::Crc32(0, data, size), static_cast<uint32_t>(size), static_cast<uint32_t>(offset_)};
    std::vector<uint8_t> header = zip::LocalHeader(entry);
    entries_.push_back(entry);
    return Write(header.data(), header.size(), detail) && Write(data, size, detail);
  }

  bool Write(const void* data, size_t size, std::string* detail) {
    offset_ += size;
    return WriteBytes(out_, data, size, detail);
  }

  const Layout& l_;
  FILE* out_;
  std::array<std::array<uint32_t, 256>, KV_CHANNELS> values_{};  // float32 bits of each code
  std::vector<std::vector<uint8_t>> pending_;                      // per channel in the file
  size_t pending_count_ = 0;
  unsigned chunk_ = 0;
  uint64_t offset_ = 0;
  std::vector<zip::Entry> entries_;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeSrWriter(const Layout& layout, FILE* out) {
  return std::make_unique<SrWriter>(layout, out);
}

}  // namespace kvlayer
