// usb:N: the export road for identity, the force, flash, calibration and the
// generator; the held link for the settings, the capture and the streams.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/acquisition_packets.h"
#include "common/protocol_codes.h"
#include "libkvscope/driver_common.h"
#include "libkvscope/held_link_driver.h"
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

constexpr DriverCaps USB_CAPS{.link = "usb", .streams = true, .flash = true, .calibration = true};

class UsbDriver final : public HeldLinkDriver {
 public:
  UsbDriver(std::unique_ptr<ExportRoad> exports, uint16_t index)
      : HeldLinkDriver(std::move(exports)), link_(index),
        link_name_("\\\\.\\q5102-" + std::to_string(index)) {}

  bool Unanswered() const override { return unanswered_; }
  const DriverCaps& caps() const override { return USB_CAPS; }

  int Apply(const InstrumentSettings& settings, std::string* detail) override {
    std::string step;
    if (!ApplyOnLink(link_, settings, &step)) return Failed(step, detail, KV_ERR_REFUSED);
    Applied(settings);
    return KV_OK;
  }
  int Force(std::string* detail) override {
    return OnExports("forcing the trigger", detail, [&](ExportRoad& x) { return x.Force(detail); });
  }

  int Start(std::string* detail) override {
    if (!Send(kv::CMD_START_COLLECT)) return Failed("the start command (0x03)", detail, KV_ERR_REFUSED);
    if (!Send(kv::CMD_START_TRIGGER)) return Failed("the trigger command (0x04)", detail, KV_ERR_REFUSED);
    return KV_OK;
  }

  int LeaveRoll(std::string* detail) override {
    if (link_.Command(kv::RollModePacket(false))) return KV_OK;
    return Failed("switching roll mode off", detail, KV_ERR_REFUSED);
  }

 protected:
  // The export calls open their own links: the held one is closed first, so
  // only one road holds the instrument at a time. Once a transfer of this
  // call timed out the instrument is not answering: the step fails at once.
  // An export call that failed after waiting at least the link's time-out
  // timed out inside (the exports tell no more than 0), so it marks the link
  // for the rest of the call.
  int OnExports(const char* what, std::string* detail, const ExportCall& call) override {
    if (TimedOut()) return NoAnswer(what, detail);
    ExportCallClock clock;
    int status = call(Exports());
    if (status != KV_OK && ExportCallClock::WaitedOutLink()) {
      kvplat::MarkLinkCallTimedOut(link_name_);
      return NoAnswer(what, detail);
    }
    return status;
  }

  int ReadStateCode(uint16_t* code, std::string* detail) override {
    uint8_t reply[REPLY_SIZE];
    if (!link_.Query(kv::CMD_STATUS_QUERY, reply)) {
      return Failed("the status query (0x06)", detail, KV_ERR_REFUSED);
    }
    *code = kv::AcquisitionState(reply[0]);
    return KV_OK;
  }

  int ReadWindow(const InstrumentSettings&, const ReadControl& control, const kv::ChannelPointers& out,
                 std::string* detail) override {
    UsbReadout readout(link_);
    kv::SamplePath path = LayerUsbPath(&readout);
    uint16_t result = kv::ReadTriggeredRecord(path, link_.index(), out, control);
    if (result == 0 || readout.step_failed) {
      return Failed("the readout of the record (a transfer failed or came back short)", detail,
                    KV_ERR_DATA);
    }
    return KV_OK;
  }

  int ArmStream(bool roll, ReadControl& control, const kv::ChannelPointers& buffers,
                std::string* detail) override {
    if (!roll) {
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
    kv::RollCall(path, link_.index(), buffers, control, false);
    if (readout.step_failed || control.ReadProgress == 0) {
      return Failed("arming the roll (the armed samples were not read)", detail, KV_ERR_REFUSED);
    }
    return KV_OK;
  }

  int ReadStream(bool roll, ReadControl& control, const kv::ChannelPointers& buffers,
                 std::string* detail) override {
    UsbReadout readout(link_);
    kv::SamplePath path = LayerUsbPath(&readout);
    auto call = roll ? kv::RollCall : kv::ScanCall;
    uint16_t result = call(path, link_.index(), buffers, control, false);
    if (result == 0 || readout.step_failed) {
      return Failed(roll ? "a roll read" : "a scan read", detail, KV_ERR_DATA);
    }
    return KV_OK;
  }

 private:
  ExportRoad& Exports() {
    link_.Release();
    return exports();
  }

  bool Send(uint8_t code) { return link_.Command(kv::QueryPacket(code)); }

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
    if (Exports().Ping(&ping) != KV_OK) {
      *detail = what + " failed and the instrument does not answer: " + ping;
      return KV_ERR_GONE;
    }
    *detail = what + " failed on the USB link";
    return status;
  }

  UsbSession link_;
  std::string link_name_;    // "\\.\q5102-N", as the link's time-out marks name it
  bool unanswered_ = false;  // a transfer timed out in some call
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

std::unique_ptr<Driver> WithUsbReadout(std::unique_ptr<ExportRoad> exports, uint16_t index) {
  return std::make_unique<UsbDriver>(std::move(exports), index);
}

}  // namespace kvlayer
