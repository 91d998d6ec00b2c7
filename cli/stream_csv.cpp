#include "cli/stream_csv.h"

#include <charconv>


namespace kvscope {
namespace {

constexpr int TIME_DIGITS = 10;
constexpr int VOLT_DIGITS = 6;

void AppendNumber(std::string& out, double value, int digits) {
  char buffer[40];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits).ptr;
  out.append(buffer, end);
}

bool Write(FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace

bool StreamCsv::Begin(const kv_record_info& info, const std::string& instrument) {
  info_ = info;
  std::string text = std::string("# kvscope ") + (info.streamed == 1 ? "roll" : "scan") +
                     "\n# instrument: " + instrument + "\n# sample rate: ";
  AppendNumber(text, info.sample_rate_hz, TIME_DIGITS);
  text += std::string(" Sa/s\n# units: time in seconds from the first sample; ") +
          (raw_ ? "codes 0-255" : "volts") + "\ntime_s";
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if ((info.channel_mask >> c) & 1u) text += ",CH" + std::to_string(c + 1) + (raw_ ? "_code" : "_V");
  }
  return Write(out_, text + "\n");
}

bool StreamCsv::Append(const kv_chunk& chunk) {
  std::string text;
  text.reserve(chunk.count * 48);
  for (size_t i = 0; i < chunk.count; ++i) {
    AppendNumber(text, (static_cast<double>(chunk.first + i) - info_.trigger_index) /
                           info_.sample_rate_hz, TIME_DIGITS);
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (((info_.channel_mask >> c) & 1u) == 0) continue;
      text += ',';
      if (raw_) {
        AppendNumber(text, chunk.codes[c][i], VOLT_DIGITS);
      } else {
        AppendNumber(text, chunk.volts[c][i], VOLT_DIGITS);
      }
    }
    text += '\n';
  }
  return Write(out_, text);
}

}  // namespace kvscope
