#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "cli/json.h"
#include "cli/sample_writer.h"

namespace kvscope {
namespace {

constexpr int CODES = 256;
constexpr int TIME_DIGITS = 10;

// The text of every code 0..255 of one channel, volts or raw.
using CodeTexts = std::array<std::string, CODES>;

CodeTexts MakeCodeTexts(const Recording& r) {
  CodeTexts texts;
  for (int code = 0; code < CODES; ++code) {
    char buffer[32];
    auto end = r.raw ? std::to_chars(buffer, buffer + sizeof buffer, code).ptr
                     : std::to_chars(buffer, buffer + sizeof buffer, r.VoltsOf(code),
                                     std::chars_format::general, 6)
                           .ptr;
    texts[code].assign(buffer, end);
  }
  return texts;
}

void AppendTime(std::string& out, double seconds) {
  char buffer[40];
  auto end =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, TIME_DIGITS)
          .ptr;
  out.append(buffer, end);
}

// Rows of "time<sep>value<sep>value" with `open`/`close` around each row.
class RowWriter : public SampleWriter {
 protected:
  RowWriter(const Recording& r, FILE* out, const char* open, const char* close, const char* join)
      : r_(r), out_(out), channels_(r.Channels()), codes_(MakeCodeTexts(r)), open_(open),
        close_(close), join_(join) {}

 public:
  bool Append(const ChannelBlocks& blocks, size_t count, std::string* why) override {
    std::string text;
    text.reserve(count * (16 + 10 * channels_.size()));
    for (size_t i = 0; i < count; ++i) {
      if (next_ + i > 0) text += join_;
      text += open_;
      AppendTime(text, r_.TimeOf(next_ + i));
      for (int c : channels_) {
        text += ',';
        text += codes_[blocks[c][i] & 0xFF];
      }
      text += close_;
    }
    next_ += count;
    return WriteBytes(out_, text.data(), text.size(), why);
  }

 protected:
  const Recording& r_;
  FILE* out_;
  std::vector<int> channels_;
  CodeTexts codes_;
  const char* open_;
  const char* close_;
  const char* join_;
  uint64_t next_ = 0;
};

std::string ColumnName(const Recording& r, int channel) {
  return "CH" + std::to_string(channel + 1) + (r.raw ? "_code" : "_V");
}

class CsvWriter : public RowWriter {
 public:
  CsvWriter(const Recording& r, FILE* out) : RowWriter(r, out, "", "\n", "") {}

  bool Begin(std::string* why) override {
    std::string text = "# kvscope capture\n";
    for (const auto& [key, value] : r_.Metadata()) text += "# " + key + ": " + value + "\n";
    text += "time_s";
    for (int c : channels_) text += "," + ColumnName(r_, c);
    text += "\n";
    return WriteBytes(out_, text.data(), text.size(), why);
  }
  bool Finish(std::string* why) override { return WriteBytes(out_, "", 0, why); }
};

class JsonWriter : public RowWriter {
 public:
  JsonWriter(const Recording& r, FILE* out) : RowWriter(r, out, "[", "]", ",\n") {}

  bool Begin(std::string* why) override {
    JsonObject metadata;
    for (const auto& [key, value] : r_.Metadata()) metadata.Text(key, value);
    metadata.Number("sample_rate_hz", r_.SampleRate())
        .Number("volts_per_division", r_.VoltsPerDivision());
    std::vector<std::string> columns = {JsonString("time_s")};
    for (int c : channels_) columns.push_back(JsonString(ColumnName(r_, c)));
    std::string text = "{\"metadata\":" + metadata.Render() + ",\n\"columns\":" +
                       JsonArray(columns) + ",\n\"samples\":[\n";
    return WriteBytes(out_, text.data(), text.size(), why);
  }
  bool Finish(std::string* why) override { return WriteBytes(out_, "]}\n", 3, why); }
};

}  // namespace

bool WriteBytes(FILE* out, const void* data, size_t size, std::string* why) {
  if ((size == 0 || std::fwrite(data, 1, size, out) == size) && !std::ferror(out)) return true;
  *why = std::string("writing the output failed: ") + std::strerror(errno);
  return false;
}

std::unique_ptr<SampleWriter> MakeCsvWriter(const Recording& recording, FILE* out) {
  return std::make_unique<CsvWriter>(recording, out);
}

std::unique_ptr<SampleWriter> MakeJsonWriter(const Recording& recording, FILE* out) {
  return std::make_unique<JsonWriter>(recording, out);
}

}  // namespace kvscope
