// CSV and JSON: rows of time and one value per channel, volts or codes.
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

std::string ColumnName(const Layout& l, int channel) {
  return "CH" + std::to_string(channel + 1) + (l.raw ? "_code" : "_V");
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

std::string JsonNumber(double value) {
  char buffer[40];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Rows of "time,value,value" with `open`/`close` around each row and `join` between rows.
class RowWriter : public FormatWriter {
 protected:
  RowWriter(const Layout& l, std::unique_ptr<Output> out, const char* open, const char* close, const char* join)
      : l_(l), out_(std::move(out)), open_(open), close_(close), join_(join) {
    for (int c : l.channels) codes_[c] = MakeCodeTexts(l, c);
  }

 public:
  bool Append(const Blocks& blocks, size_t count, std::string* detail) override {
    std::string text;
    text.reserve(count * (16 + 10 * l_.channels.size()));
    for (size_t i = 0; i < count; ++i) {
      if (next_ + i > 0) text += join_;
      text += open_;
      AppendTime(text, l_.TimeOf(next_ + i));
      for (int c : l_.channels) {
        text += ',';
        text += codes_[c][blocks[c][i] & 0xFF];
      }
      text += close_;
    }
    next_ += count;
    return out_->Write(text.data(), text.size(), detail);
  }

 protected:
  const Layout& l_;
  std::unique_ptr<Output> out_;
  std::array<CodeTexts, KV_CHANNELS> codes_;
  const char* open_;
  const char* close_;
  const char* join_;
  uint64_t next_ = 0;
};

class CsvWriter : public RowWriter {
 public:
  CsvWriter(const Layout& l, std::unique_ptr<Output> out) : RowWriter(l, std::move(out), "", "\n", "") {}

  bool Begin(std::string* detail) override {
    std::string text = "# kvscope capture\n";
    for (const auto& [key, value] : l_.Metadata(!l_.info.streamed)) text += "# " + key + ": " + value + "\n";
    text += "time_s";
    for (int c : l_.channels) text += "," + ColumnName(l_, c);
    text += "\n";
    return out_->Write(text.data(), text.size(), detail);
  }

  // A stream learns its over-range channels only at its end: a last comment line.
  bool Finish(uint32_t over_range, std::string* detail) override {
    if (!l_.info.streamed) return true;
    std::string text = "# over range: " + l_.ChannelNames(over_range) + "\n";
    return out_->Write(text.data(), text.size(), detail);
  }
};

class JsonWriter : public RowWriter {
 public:
  JsonWriter(const Layout& l, std::unique_ptr<Output> out) : RowWriter(l, std::move(out), "[", "]", ",\n") {}

  bool Begin(std::string* detail) override {
    std::string metadata;
    for (const auto& [key, value] : l_.Metadata(!l_.info.streamed)) {
      metadata += (metadata.empty() ? "" : ",") + JsonString(key) + ":" + JsonString(value);
    }
    metadata += ",\"sample_rate_hz\":" + JsonNumber(l_.info.sample_rate_hz);
    std::string scales;
    for (int c : l_.channels) {
      scales += (scales.empty() ? "" : ",") + JsonString("CH" + std::to_string(c + 1)) + ":" +
                JsonNumber(l_.info.volts_per_div[c]);
    }
    metadata += ",\"volts_per_division\":{" + scales + "}";
    std::string columns = JsonString("time_s");
    for (int c : l_.channels) columns += "," + JsonString(ColumnName(l_, c));
    std::string text = "{\"metadata\":{" + metadata + "},\n\"columns\":[" + columns + "],\n\"samples\":[\n";
    return out_->Write(text.data(), text.size(), detail);
  }

  bool Finish(uint32_t over_range, std::string* detail) override {
    std::string over;
    for (int c : l_.channels) {
      if ((over_range >> c) & 1u) over += (over.empty() ? "" : ",") + JsonString("CH" + std::to_string(c + 1));
    }
    std::string text = "],\n\"over_range\":[" + over + "]}\n";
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
