// The tcp driver: an instrument served by `kvscope serve` elsewhere, reached
// over TCP in the server's SCPI. Steps and codes travel as the volts and
// seconds of the built-in profile, which the server's layer turns back into
// the same steps; records travel as BYTE blocks of codes.
//
// Each command message starts with *CLS and ends with :SYSTem:ERRor?, so
// its answer says whether the server took it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/dds_frequency.h"
#include "common/instrument_profile.h"
#include "common/scpi_block.h"
#include "common/served_protocol.h"
#include "hostio/tcp_stream.h"
#include "libkvscope/address.h"
#include "libkvscope/driver.h"

namespace kvlayer {
namespace {

using kvhost::TcpStream;

// A served answer that does not come within this time counts as lost.
constexpr int ANSWER_TIMEOUT_MS = 30000;
constexpr size_t ANSWER_LINE_MAX = 65536;

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Steps and codes as the SCPI of the server, in the built-in profile's units.
std::string SettingsMessage(const kv::InstrumentProfile& p, const InstrumentSettings& s) {
  std::string m = ":ACQ:POIN " + std::to_string(s.length) +
                  ";SRAT " + Number(kv::SampleRateHz(p, s.time_base)) +
                  ";TYPE " + (s.peak_detect ? "PEAK" : "NORM");
  for (int c = 0; c < CHANNELS; ++c) {
    double vdiv = kv::VoltsPerDivision(p, s.volt_div[c]);
    double offset = (s.position[c] - p.midscale_code) / p.codes_per_division * vdiv;
    m += ";:CHAN" + std::to_string(c + 1) + ":DISP " + (((s.channel_mask >> c) & 1u) ? "1" : "0") +
         ";SCAL " + Number(vdiv) + ";OFFS " + Number(offset);
  }
  int source = s.trigger_source < CHANNELS ? s.trigger_source : 0;
  double level = kv::CodeToVolts(p, s.trigger_level, s.volt_div[source], s.position[source]);
  // The layer here decides when to force: the server waits for a trigger.
  m += ";:TRIG:EDGE:SOUR CHAN" + std::to_string(source + 1) + ";SLOP " + (s.falling ? "NEG" : "POS") +
       ";LEV " + Number(level) + ";:TRIG:POS " + std::to_string(s.trigger_position) + ";SWE NORM";
  return m;
}

class TcpDriver final : public Driver {
 public:
  TcpDriver(std::unique_ptr<TcpStream> stream, std::string address)
      : stream_(std::move(stream)), address_(std::move(address)) {}

  // The server serves records, the generator and settings; streams, flash
  // and calibration stay with the program that holds the instrument.
  const DriverCaps& caps() const override {
    static const DriverCaps CAPS = {.link = "tcp", .streams = false, .flash = false,
                                    .calibration = false};
    return CAPS;
  }
  const std::string& address() const override { return address_; }
  // The server holds the instrument's lock; its clients share it.
  std::string lock_name() const override { return ""; }

  int Ping(std::string* detail) override {
    std::string answer;
    if (int status = Query("*TST?", &answer, detail); status != KV_OK) return status;
    if (answer != "0") return Fail(KV_ERR_GONE, "the served instrument fails its self-test", detail);
    return KV_OK;
  }

  int Info(DriverInfo* out, std::string* detail) override {
    std::string idn;
    if (int status = Query("*IDN?", &idn, detail); status != KV_OK) return status;
    return ParseIdn(idn, out, detail);
  }

  int Apply(const InstrumentSettings& settings, std::string* detail) override {
    return Command(SettingsMessage(kv::DefaultProfile(), settings), detail);
  }
  int Start(std::string* detail) override { return Command(":SING", detail); }
  int Force(std::string* detail) override { return Command(":TRIG:FORC", detail); }

  int State(Acquisition* out, std::string* detail) override {
    std::string answer;
    if (int status = Query(":TRIG:STAT?", &answer, detail); status != KV_OK) return status;
    // What each served state is to the layer (indexed by kv::TriggerState).
    static constexpr Acquisition STATES[] = {Acquisition::IDLE, Acquisition::RUNNING, Acquisition::COMPLETE};
    kv::TriggerState state;
    if (!kv::ParseTriggerState(answer, &state)) {
      return Fail(KV_ERR_PROTOCOL, "the server's trigger status '" + answer + "' is not ours", detail);
    }
    if (state == kv::TriggerState::FAILED) {
      return Fail(KV_ERR_REFUSED, "the served instrument's capture failed", detail);
    }
    *out = STATES[static_cast<int>(state)];
    return KV_OK;
  }

  int ReadRecord(const InstrumentSettings& settings, const std::array<uint16_t*, CHANNELS>& codes,
                 std::string* detail) override {
    for (int c = 0; c < CHANNELS; ++c) {
      if (!((settings.channel_mask >> c) & 1u)) continue;
      std::string bytes;
      int status = BlockQuery(":WAV:SOUR CHAN" + std::to_string(c + 1) + ";FORM BYTE;DATA?", &bytes, detail);
      if (status != KV_OK) return status;
      if (bytes.size() != settings.length)
        return Fail(KV_ERR_DATA, "channel " + std::to_string(c + 1) + " came with " +
                                     std::to_string(bytes.size()) + " samples (expected " +
                                     std::to_string(settings.length) + ")", detail);
      for (size_t i = 0; i < bytes.size(); ++i) codes[c][i] = static_cast<uint8_t>(bytes[i]);
    }
    return KV_OK;
  }

  int DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods, std::string* detail) override {
    std::optional<kv::DdsFrequency> plan = kv::ComputeDdsFrequency(hz);
    if (!plan || plan->periods == 0 || plan->periods > UINT16_MAX)
      return Fail(KV_ERR_RANGE, "the generator cannot play " + Number(hz) + " Hz", detail);
    dds_hz_ = hz;
    dds_periods_ = plan->periods;
    *table_length = plan->table_length;
    *periods = static_cast<uint16_t>(plan->periods);
    return KV_OK;
  }

  // The table holds dds_periods_ periods: the server plays it whole at the
  // frequency of one pass through it.
  int DdsDownload(const uint16_t* codes, size_t count, std::string* detail) override {
    if (dds_periods_ == 0) return Fail(KV_ERR_ARGUMENT, "no frequency set before the table", detail);
    std::string m = ":SOUR:TRAC:DATA " + Number(dds_hz_ / dds_periods_);
    for (size_t i = 0; i < count; ++i) m += "," + std::to_string(codes[i]);
    return Command(m, detail);
  }

  int DdsOutput(bool on, std::string* detail) override {
    return Command(on ? ":OUTP ON" : ":OUTP OFF", detail);
  }

  // *IDN? of our server, checked and remembered.
  int Hello(std::string* detail) {
    DriverInfo info;
    return Info(&info, detail);
  }

 private:
  static int Fail(int status, const std::string& why, std::string* detail) {
    *detail = why;
    return status;
  }

  static int ParseIdn(const std::string& idn, DriverInfo* out, std::string* detail) {
    kv::Identity identity;
    switch (kv::ParseIdentity(idn, &identity)) {
      case kv::IdentityParse::NOT_OURS:
        return Fail(KV_ERR_PROTOCOL, "'" + idn + "' is not a served instrument of ours", detail);
      case kv::IdentityParse::NO_VERSIONS:
        return Fail(KV_ERR_PROTOCOL, "'" + idn + "' does not name the instrument's versions", detail);
      case kv::IdentityParse::OK:
        break;
    }
    out->serial = identity.serial;
    out->fpga_version = identity.fpga_version;
    out->hardware_version = identity.hardware_version;
    out->usb_module_version = identity.usb_module_version;
    return KV_OK;
  }

  int Send(const std::string& message, std::string* detail) {
    std::string line = message + "\n";
    if (stream_->SendAll(line.data(), line.size())) return KV_OK;
    return Fail(KV_ERR_GONE, "the server at " + address_ + " closed the connection", detail);
  }

  // Makes sure `count` bytes are buffered.
  int Fill(size_t count, std::string* detail) {
    char chunk[65536];
    while (buffer_.size() - used_ < count) {
      size_t n = 0;
      TcpStream::Received got = stream_->Receive(chunk, sizeof chunk, &n);
      if (got == TcpStream::Received::CLOSED) {
        return Fail(KV_ERR_GONE, "the server at " + address_ + " closed the connection", detail);
      }
      if (got == TcpStream::Received::FAILED) {
        return Fail(KV_ERR_GONE, "no answer from the server at " + address_, detail);
      }
      if (used_ > 0) {
        buffer_.erase(0, used_);
        used_ = 0;
      }
      buffer_.append(chunk, n);
    }
    return KV_OK;
  }

  // The answer up to the next newline (or ';' when `stop_at_semicolon`).
  int ReadLine(std::string* out, std::string* detail) {
    for (;;) {
      size_t end = buffer_.find('\n', used_);
      if (end != std::string::npos) {
        *out = buffer_.substr(used_, end - used_);
        used_ = end + 1;
        return KV_OK;
      }
      if (buffer_.size() - used_ > ANSWER_LINE_MAX)
        return Fail(KV_ERR_PROTOCOL, "an answer line from the server has no end", detail);
      if (int status = Fill(buffer_.size() - used_ + 1, detail); status != KV_OK) return status;
    }
  }

  // Where the error queue's `code,"text"` starts in an answer line: 0 when
  // the line is only that, else just after the ';' before it (the text of
  // an error may hold semicolons, an answer before it none followed by a code).
  static size_t ErrorStart(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
      if (i > 0 && line[i - 1] != ';') continue;
      size_t j = i + (line[i] == '-' ? 1 : 0);
      size_t digits = j;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      if (digits > j && line.compare(digits, 2, ",\"") == 0) return i;
    }
    return 0;
  }

  // `code,"text"` of :SYSTem:ERRor? into a status.
  int CheckError(const std::string& line, std::string* detail) {
    char* end = nullptr;
    long code = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || *end != ',')
      return Fail(KV_ERR_PROTOCOL, "the server answered '" + line + "' where its error queue was expected", detail);
    if (code == 0) return KV_OK;
    return Fail(kv::StatusOfScpiError(static_cast<int>(code)), "the served instrument said " + line, detail);
  }

  int Command(const std::string& message, std::string* detail) {
    if (int status = Send("*CLS;" + message + ";:SYST:ERR?", detail); status != KV_OK) return status;
    std::string line;
    if (int status = ReadLine(&line, detail); status != KV_OK) return status;
    return CheckError(line, detail);
  }

  // A query whose answer is one line: "answer;error" or, when it failed, "error".
  int Query(const std::string& query, std::string* answer, std::string* detail) {
    if (int status = Send("*CLS;" + query + ";:SYST:ERR?", detail); status != KV_OK) return status;
    std::string line;
    if (int status = ReadLine(&line, detail); status != KV_OK) return status;
    size_t split = ErrorStart(line);
    if (split == 0) {
      int status = CheckError(line, detail);
      return status == KV_OK ? Fail(KV_ERR_PROTOCOL, "the server left '" + query + "' unanswered", detail)
                             : status;
    }
    if (int status = CheckError(line.substr(split), detail); status != KV_OK) return status;
    *answer = line.substr(0, split - 1);
    return KV_OK;
  }

  // A query answered with a definite-length block, then ";error".
  int BlockQuery(const std::string& query, std::string* bytes, std::string* detail) {
    if (int status = Send("*CLS;" + query + ";:SYST:ERR?", detail); status != KV_OK) return status;
    if (int status = Fill(1, detail); status != KV_OK) return status;
    if (buffer_[used_] != '#') {
      std::string line;
      if (int status = ReadLine(&line, detail); status != KV_OK) return status;
      int status = CheckError(line, detail);
      return status == KV_OK ? Fail(KV_ERR_PROTOCOL, "the server sent no block for '" + query + "'", detail)
                             : status;
    }
    size_t header = 0, payload = 0;
    for (;;) {
      auto* at = reinterpret_cast<const uint8_t*>(buffer_.data() + used_);
      kv::BlockHeader parsed = kv::ParseScpiBlockHeader(at, buffer_.size() - used_, &header, &payload);
      if (parsed == kv::BlockHeader::COMPLETE) break;
      if (parsed == kv::BlockHeader::INVALID)
        return Fail(KV_ERR_PROTOCOL, "the server's block header is malformed", detail);
      if (int status = Fill(buffer_.size() - used_ + 1, detail); status != KV_OK) return status;
    }
    if (int status = Fill(header + payload + 1, detail); status != KV_OK) return status;
    *bytes = buffer_.substr(used_ + header, payload);
    used_ += header + payload;
    char separator = buffer_[used_++];
    if (separator != ';') return Fail(KV_ERR_PROTOCOL, "the server's block is not followed by its error queue", detail);
    std::string line;
    if (int status = ReadLine(&line, detail); status != KV_OK) return status;
    return CheckError(line, detail);
  }

  std::unique_ptr<TcpStream> stream_;
  std::string address_;
  std::string buffer_;
  size_t used_ = 0;
  double dds_hz_ = 0;
  uint32_t dds_periods_ = 0;
};

}  // namespace

int OpenTcpDriver(const kv_address& address, const DriverOptions&, std::unique_ptr<Driver>* out,
                  std::string* detail) {
  std::string host = address.host, port = std::to_string(address.port);
  std::unique_ptr<TcpStream> stream = TcpStream::Connect(host, port, ANSWER_TIMEOUT_MS, detail);
  if (!stream) return KV_ERR_NOT_FOUND;
  auto driver = std::make_unique<TcpDriver>(std::move(stream), FormatAddress(address));
  if (int status = driver->Hello(detail); status != KV_OK) return status;
  *out = std::move(driver);
  return KV_OK;
}

}  // namespace kvlayer
