// CSV and JSON: rows of time and one value per channel, volts or codes.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "libkvscope/layout.h"

namespace kvlayer {
namespace {

constexpr int CODES = 256;
constexpr int TIME_DIGITS = 10;
constexpr int VOLT_DIGITS = 6;

// The text of every code 0..255 of one channel, volts or raw.
using CodeTexts = std::array<std::string, CODES>;

CodeTexts MakeCodeTexts(const Layout& l, int channel) {
  CodeTexts texts;
  for (int code = 0; code < CODES; ++code) {
    char buffer[32];
    auto end = l.raw ? std::to_chars(buffer, buffer + sizeof buffer, code).ptr
                     : std::to_chars(buffer, buffer + sizeof buffer, l.VoltsOf(channel, code),
                                     std::chars_format::general, VOLT_DIGITS).ptr;
    texts[code].assign(buffer, end);
  }
  return texts;
}

void AppendTime(std::string& out, double seconds) {
  char buffer[40];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, TIME_DIGITS).ptr;
  out.append(buffer, end);
}

// The shortest text that reads back as the same float.
void AppendExactVolts(std::string& out, float volts) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, volts).ptr;
  out.append(buffer, end);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Rows of "time,value,value" with `open`/`close` around each row and `join`
// between rows, handed on in pieces of PIECE_ROWS rows.
class RowWriter : public FormatWriter {
 protected:
  RowWriter(const Layout& l, std::unique_ptr<Output> out, const char* open, const char* close, const char* join)
      : l_(l), out_(std::move(out)), open_(open), close_(close), join_(join) {
    for (int c : l.channels) codes_[c] = MakeCodeTexts(l, c);
  }

 public:
  bool Append(const Blocks& blocks, size_t count, std::string* detail) override {
    return AppendVolts(blocks, VoltBlocks{}, count, detail);
  }

  bool AppendVolts(const Blocks& blocks, const VoltBlocks& volts, size_t count, std::string* detail) override {
    VoltBlocks exact{};
    if (!l_.raw) exact = volts;
    for (size_t done = 0; done < count;) {
      size_t rows = std::min(count - done, PIECE_ROWS);
      if (!WriteRows(blocks, exact, done, rows, detail)) return false;
      done += rows;
    }
    return true;
  }

 private:
  bool WriteRows(const Blocks& blocks, const VoltBlocks& volts, size_t first, size_t rows, std::string* detail) {
    piece_.clear();
    for (size_t i = first; i < first + rows; ++i) {
      if (next_ > 0) piece_ += join_;
      piece_ += open_;
      AppendTime(piece_, l_.TimeOf(next_++));
      for (int c : l_.channels) {
        piece_ += ',';
        if (volts[c] != nullptr) {
          AppendExactVolts(piece_, volts[c][i]);
        } else {
          piece_ += codes_[c][blocks[c][i] & 0xFF];
        }
      }
      piece_ += close_;
    }
    return out_->Write(piece_.data(), piece_.size(), detail);
  }

 protected:
  const Layout& l_;
  std::unique_ptr<Output> out_;
  std::array<CodeTexts, KV_CHANNELS> codes_;
  const char* open_;
  const char* close_;
  const char* join_;
  uint64_t next_ = 0;  // rows written so far
  std::string piece_;  // reused for every piece
};

// The column line comes first, so readers that take the first line as the
// names (numpy.genfromtxt names=True, pandas) find them; the '#' lines of
// metadata follow and are skipped as comments.
class CsvWriter : public RowWriter {
 public:
  CsvWriter(const Layout& l, std::unique_ptr<Output> out) : RowWriter(l, std::move(out), "", "\n", "") {}

  bool Begin(std::string* detail) override {
    std::string text;
    for (const std::string& column : l_.Columns()) text += (text.empty() ? "" : ",") + column;
    text += "\n# kvscope capture\n";
    for (const MetaItem& item : l_.Metadata()) text += "# " + item.key + ": " + item.value + "\n";
    if (!l_.info.streamed) text += OverRangeLine(l_.info.over_range_mask);
    return out_->Write(text.data(), text.size(), detail);
  }

  // A stream learns its length and over-range channels only at its end: last comment lines.
  bool Finish(uint32_t over_range, std::string* detail) override {
    if (!l_.info.streamed) return true;
    std::string text = "# samples_per_channel: " + std::to_string(next_) + "\n" + OverRangeLine(over_range);
    return out_->Write(text.data(), text.size(), detail);
  }

 private:
  std::string OverRangeLine(uint32_t mask) const {
    return "# over_range: " + l_.ChannelNames(mask) +
           (mask == 0 ? "" : " (reached the converter's ends: clipped, levels there are not the signal's)") + "\n";
  }
};

class JsonWriter : public RowWriter {
 public:
  JsonWriter(const Layout& l, std::unique_ptr<Output> out) : RowWriter(l, std::move(out), "[", "]", ",\n") {}

  bool Begin(std::string* detail) override {
    std::string metadata = JsonString("format") + ":" + JsonString("kvscope capture");
    for (const MetaItem& item : l_.Metadata()) {
      metadata += "," + JsonString(item.key) + ":" + (item.literal ? item.value : JsonString(item.value));
    }
    std::string columns;
    for (const std::string& column : l_.Columns()) columns += (columns.empty() ? "" : ",") + JsonString(column);
    std::string text = "{\"metadata\":{" + metadata + "},\n\"columns\":[" + columns + "],\n\"samples\":[\n";
    return out_->Write(text.data(), text.size(), detail);
  }

  // The length and over-range channels close the object: a stream knows them only now.
  bool Finish(uint32_t over_range, std::string* detail) override {
    std::string over;
    for (int c : l_.channels) {
      if ((over_range >> c) & 1u) over += (over.empty() ? "" : ",") + JsonString("CH" + std::to_string(c + 1));
    }
    std::string text = "],\n\"samples_per_channel\":" + std::to_string(next_) + ",\"over_range\":[" + over + "]}\n";
    return out_->Write(text.data(), text.size(), detail);
  }
};

}  // namespace

std::unique_ptr<FormatWriter> MakeCsvWriter(const Layout& layout, std::unique_ptr<Output> out) {
  return std::make_unique<CsvWriter>(layout, std::move(out));
}

std::unique_ptr<FormatWriter> MakeJsonWriter(const Layout& layout, std::unique_ptr<Output> out) {
  return std::make_unique<JsonWriter>(layout, std::move(out));
}

}  // namespace kvlayer
