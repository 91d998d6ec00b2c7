#include "libkvscope/held_link_driver.h"

#include <iterator>

namespace kvlayer {
namespace {

// Samples per channel a stream read may put in the arrays: the first roll
// read drops 1024 armed samples, the first scan read delivers at most 512.
constexpr size_t STREAM_BUFFER = 1024;
constexpr size_t ROLL_CHUNK = 32;

// The ReadControl of a roll or scan with the applied settings `s`.
ReadControl StreamControl(const InstrumentSettings& s, bool roll) {
  ReadControl control{};
  control.ChannelMask = static_cast<uint16_t>(s.channel_mask);
  control.TimeBaseIndex = s.time_base;
  control.TriggerSource = s.trigger_source;
  control.TriggerPosition = 0;
  control.ReadLength = roll ? STREAM_BUFFER : s.length;
  return control;
}

// Acquisition states the instrument reports (status bits 2..0); false for a
// code outside the table.
bool StateOfCode(uint16_t code, Acquisition* state) {
  constexpr Acquisition STATES[] = {Acquisition::IDLE,    Acquisition::RUNNING,
                                    Acquisition::RUNNING, Acquisition::RUNNING,
                                    Acquisition::COMPLETE, Acquisition::ROLLING};
  if (code >= std::size(STATES)) return false;
  *state = STATES[code];
  return true;
}

}  // namespace

int HeldLinkDriver::OnExports(const char*, std::string*, const ExportCall& call) { return call(*x_); }

int HeldLinkDriver::Ping(std::string* detail) {
  return OnExports("the device link", detail, [&](ExportRoad& x) { return x.Ping(detail); });
}

int HeldLinkDriver::Info(DriverInfo* out, std::string* detail) {
  return OnExports("reading the versions", detail, [&](ExportRoad& x) { return x.Info(out, detail); });
}

int HeldLinkDriver::DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods, std::string* detail) {
  return OnExports("setting the generator", detail,
                   [&](ExportRoad& x) { return x.DdsFrequency(hz, table_length, periods, detail); });
}

int HeldLinkDriver::DdsDownload(const uint16_t* codes, size_t count, std::string* detail) {
  return OnExports("loading the generator", detail,
                   [&](ExportRoad& x) { return x.DdsDownload(codes, count, detail); });
}

int HeldLinkDriver::DdsOutput(bool on, std::string* detail) {
  return OnExports("switching the generator", detail, [&](ExportRoad& x) { return x.DdsOutput(on, detail); });
}

int HeldLinkDriver::FlashRead(uint8_t* image, std::string* detail) {
  return OnExports("reading the flash", detail, [&](ExportRoad& x) { return x.FlashRead(image, detail); });
}

int HeldLinkDriver::FlashWrite(const uint8_t* image, std::string* detail) {
  return OnExports("writing the flash", detail, [&](ExportRoad& x) { return x.FlashWrite(image, detail); });
}

int HeldLinkDriver::CalibrationRead(uint16_t* values, std::string* detail) {
  return OnExports("reading the calibration", detail,
                   [&](ExportRoad& x) { return x.CalibrationRead(values, detail); });
}

int HeldLinkDriver::CalibrationWrite(const uint16_t* values, std::string* detail) {
  return OnExports("writing the calibration", detail,
                   [&](ExportRoad& x) { return x.CalibrationWrite(values, detail); });
}

int HeldLinkDriver::State(Acquisition* out, std::string* detail) {
  uint16_t code = 0;
  if (int status = ReadStateCode(&code, detail); status != KV_OK) return status;
  if (!StateOfCode(code, out)) {
    *detail = "the status query (0x06) gave state " + std::to_string(code) + " (expected 0 to 5)";
    return KV_ERR_PROTOCOL;
  }
  return KV_OK;
}

int HeldLinkDriver::ReadRecord(const InstrumentSettings& s, const std::array<uint16_t*, CHANNELS>& codes,
                               std::string* detail) {
  if (int status = record_.Prepare(s, codes, detail); status != KV_OK) return status;
  if (int status = ReadWindow(s, record_.control(), record_.arrays(), detail); status != KV_OK) return status;
  record_.Finish();
  return KV_OK;
}

int HeldLinkDriver::StreamBegin(StreamKind kind, std::string* detail) {
  roll_ = kind == StreamKind::ROLL;
  control_ = StreamControl(settings_, roll_);
  for (auto& b : stream_) b.assign(STREAM_BUFFER, 0);
  return ArmStream(roll_, control_, Buffers(), detail);
}

// What a stream read delivered: 32 samples of a roll, the progress a scan
// made; channels that are off give null.
int HeldLinkDriver::StreamRead(StreamChunk* chunk, std::string* detail) {
  uint32_t before = control_.ReadProgress;
  if (int status = ReadStream(roll_, control_, Buffers(), detail); status != KV_OK) return status;
  chunk->count = roll_ ? ROLL_CHUNK : control_.ReadProgress - before;
  for (int c = 0; c < CHANNELS; ++c) {
    chunk->codes[c] = ((settings_.channel_mask >> c) & 1u) ? stream_[c].data() : nullptr;
  }
  return KV_OK;
}

int HeldLinkDriver::StreamEnd(std::string* detail) { return roll_ ? LeaveRoll(detail) : KV_OK; }

kv::ChannelPointers HeldLinkDriver::Buffers() {
  return {stream_[0].data(), stream_[1].data(), stream_[2].data(), stream_[3].data()};
}

}  // namespace kvlayer
