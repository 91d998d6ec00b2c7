// usb:N: the export driver for identity, flash, calibration and the
// generator; the held link for the settings, the capture and the streams.
#include <array>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition_packets.h"
#include "common/protocol_codes.h"
#include "libkvscope/driver_common.h"
#include "libkvscope/usb_apply.h"
#include "libkvscope/usb_driver.h"
#include "libkvscope/usb_readout.h"
#if !defined(_WIN32)
#include "platform/devlink.h"
#endif
#include "platform/link_call.h"
#include "readout/readout_sequences.h"

namespace kvlayer {
namespace {

constexpr uint32_t REPLY_SIZE = 512;

class UsbDriver final : public Driver {
 public:
  UsbDriver(std::unique_ptr<Driver> exports, uint16_t index)
      : x_(std::move(exports)), link_(index), link_name_("\\\\.\\q5102-" + std::to_string(index)) {}

  bool Unanswered() const override { return unanswered_; }

  const DriverCaps& caps() const override { return x_->caps(); }
  const std::string& address() const override { return x_->address(); }
  std::string lock_name() const override { return x_->lock_name(); }

  // The export calls open their own links: the held one is closed first,
  // so only one road holds the instrument at a time.
  int Ping(std::string* detail) override {
    return Road("the device link", detail, [&](Driver* x) { return x->Ping(detail); });
  }
  int Info(DriverInfo* out, std::string* detail) override {
    return Road("reading the versions", detail, [&](Driver* x) { return x->Info(out, detail); });
  }
  int Apply(const InstrumentSettings& settings, std::string* detail) override {
    std::string step;
    if (!ApplyOnLink(link_, settings, &step)) return Failed(step, detail, KV_ERR_REFUSED);
    settings_ = settings;
    return KV_OK;
  }
  int Force(std::string* detail) override {
    return Road("forcing the trigger", detail, [&](Driver* x) { return x->Force(detail); });
  }
  int DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods,
                   std::string* detail) override {
    return Road("setting the generator", detail,
                [&](Driver* x) { return x->DdsFrequency(hz, table_length, periods, detail); });
  }
  int DdsDownload(const uint16_t* codes, size_t count, std::string* detail) override {
    return Road("loading the generator", detail, [&](Driver* x) { return x->DdsDownload(codes, count, detail); });
  }
  int DdsOutput(bool on, std::string* detail) override {
    return Road("switching the generator", detail, [&](Driver* x) { return x->DdsOutput(on, detail); });
  }
  int FlashRead(uint8_t* image, std::string* detail) override {
    return Road("reading the flash", detail, [&](Driver* x) { return x->FlashRead(image, detail); });
  }
  int FlashWrite(const uint8_t* image, std::string* detail) override {
    return Road("writing the flash", detail, [&](Driver* x) { return x->FlashWrite(image, detail); });
  }
  int CalibrationRead(uint16_t* values, std::string* detail) override {
    return Road("reading the calibration", detail, [&](Driver* x) { return x->CalibrationRead(values, detail); });
  }
  int CalibrationWrite(const uint16_t* values, std::string* detail) override {
    return Road("writing the calibration", detail,
                [&](Driver* x) { return x->CalibrationWrite(values, detail); });
  }

  int Start(std::string* detail) override {
    if (!Send(kv::CMD_START_COLLECT)) return Failed("the start command (0x03)", detail, KV_ERR_REFUSED);
    if (!Send(kv::CMD_START_TRIGGER)) return Failed("the trigger command (0x04)", detail, KV_ERR_REFUSED);
    return KV_OK;
  }

  int State(Acquisition* out, std::string* detail) override {
    uint8_t reply[REPLY_SIZE];
    if (!link_.Query(kv::CMD_STATUS_QUERY, reply)) {
      return Failed("the status query (0x06)", detail, KV_ERR_REFUSED);
    }
    uint16_t code = kv::AcquisitionState(reply[0]);
    if (!StateOfCode(code, out)) {
      *detail = "the status query (0x06) gave state " + std::to_string(code) + " (expected 0 to 5)";
      return KV_ERR_PROTOCOL;
    }
    return KV_OK;
  }

  int ReadRecord(const InstrumentSettings& s, const std::array<uint16_t*, CHANNELS>& codes,
                 std::string* detail) override {
    if (int status = record_.Prepare(s, codes, detail); status != KV_OK) return status;
    const auto& a = record_.arrays();
    UsbReadout readout(link_);
    kv::SamplePath path = LayerUsbPath(&readout);
    uint16_t result = kv::ReadTriggeredRecord(path, link_.index(), {a[0], a[1], a[2], a[3]},
                                              record_.control());
    if (result == 0 || readout.step_failed) {
      return Failed("the readout of the record (a transfer failed or came back short)", detail,
                    KV_ERR_DATA);
    }
    record_.Finish();
    return KV_OK;
  }

  int StreamBegin(StreamKind kind, std::string* detail) override {
    roll_ = kind == StreamKind::ROLL;
    control_ = StreamControl(settings_, roll_);
    for (auto& b : stream_) b.assign(STREAM_BUFFER, 0);
    if (!roll_) {
      return Send(kv::CMD_START_COLLECT) ? KV_OK
                                         : Failed("the start command (0x03)", detail, KV_ERR_REFUSED);
    }
    if (!link_.Command(kv::RollModePacket(true)) || !Send(kv::CMD_START_COLLECT)) {
      return Failed("switching roll mode on", detail, KV_ERR_REFUSED);
    }
    UsbReadout readout(link_);
    kv::SamplePath path = LayerUsbPath(&readout);
    kv::StartRoll(path, link_.index());
    // The first roll read only drops the armed samples.
    kv::RollCall(path, link_.index(), Stream(), control_, false);
    if (readout.step_failed || control_.ReadProgress == 0) {
      return Failed("arming the roll (the armed samples were not read)", detail, KV_ERR_REFUSED);
    }
    return KV_OK;
  }

  int StreamRead(StreamChunk* chunk, std::string* detail) override {
    uint32_t before = control_.ReadProgress;
    UsbReadout readout(link_);
    kv::SamplePath path = LayerUsbPath(&readout);
    auto call = roll_ ? kv::RollCall : kv::ScanCall;
    uint16_t result = call(path, link_.index(), Stream(), control_, false);
    if (result == 0 || readout.step_failed) {
      return Failed(roll_ ? "a roll read" : "a scan read", detail, KV_ERR_DATA);
    }
    FillChunk(settings_, roll_, before, control_, stream_, chunk);
    return KV_OK;
  }

  int StreamEnd(std::string* detail) override { return roll_ ? LeaveRoll(detail) : KV_OK; }

  int LeaveRoll(std::string* detail) override {
    if (link_.Command(kv::RollModePacket(false))) return KV_OK;
    return Failed("switching roll mode off", detail, KV_ERR_REFUSED);
  }

 private:
  Driver* Exports() {
    link_.Release();
    return x_.get();
  }

  bool Send(uint8_t code) { return link_.Command(kv::QueryPacket(code)); }

  kv::ChannelPointers Stream() {
    return {stream_[0].data(), stream_[1].data(), stream_[2].data(), stream_[3].data()};
  }

  // A call on the export road. Once a transfer of this call timed out the
  // instrument is not answering: the step fails at once. An export call that
  // failed after waiting at least the link's time-out timed out inside (the
  // exports tell no more than 0), so it marks the link for the rest of the call.
  template <typename Call>
  int Road(const char* what, std::string* detail, Call call) {
    if (TimedOut()) return NoAnswer(what, detail);
    ExportCallClock clock;
    int status = call(Exports());
    if (status != KV_OK && ExportCallClock::WaitedOutLink()) {
      kvplat::MarkLinkCallTimedOut(link_name_);
      return NoAnswer(what, detail);
    }
    return status;
  }

  bool TimedOut() {
    unanswered_ = unanswered_ || kvplat::LinkCallTimedOut(link_name_);
    return kvplat::LinkCallTimedOut(link_name_);
  }

  int NoAnswer(const std::string& what, std::string* detail) {
    unanswered_ = true;
    *detail = what + ": the instrument did not answer within the link's time-out";
    return KV_ERR_TIMEOUT;
  }

  // A step on the held link failed: KV_ERR_TIMEOUT when a transfer timed
  // out (asking again would only wait again), KV_ERR_GONE when the
  // instrument is not there any more, else `status`.
  int Failed(const std::string& what, std::string* detail, int status) {
    if (TimedOut()) return NoAnswer(what, detail);
    std::string ping;
    if (Exports()->Ping(&ping) != KV_OK) {
      *detail = what + " failed and the instrument does not answer: " + ping;
      return KV_ERR_GONE;
    }
    *detail = what + " failed on the USB link";
    return status;
  }

  std::unique_ptr<Driver> x_;
  UsbSession link_;
  std::string link_name_;    // "\\.\q5102-N", as the link's time-out marks name it
  bool unanswered_ = false;  // a transfer timed out in some call
  InstrumentSettings settings_;
  RecordRead record_;
  std::array<std::vector<uint16_t>, CHANNELS> stream_;
  ReadControl control_{};
  bool roll_ = false;
};

}  // namespace

namespace {
thread_local std::optional<std::chrono::steady_clock::time_point> t_export_call_start;
}  // namespace

ExportCallClock::ExportCallClock() { t_export_call_start = std::chrono::steady_clock::now(); }
ExportCallClock::~ExportCallClock() { t_export_call_start.reset(); }

bool ExportCallClock::WaitedOutLink() {
#if defined(_WIN32)
  return false;  // the driver owns its time-outs and says nothing of them
#else
  return t_export_call_start &&
         std::chrono::steady_clock::now() - *t_export_call_start >=
             std::chrono::milliseconds(kvplat::devlink::LinkTimeoutMs());
#endif
}

std::unique_ptr<Driver> WithUsbReadout(std::unique_ptr<Driver> exports, uint16_t index) {
  return std::make_unique<UsbDriver>(std::move(exports), index);
}

}  // namespace kvlayer
