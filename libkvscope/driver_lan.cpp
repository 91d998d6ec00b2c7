// lan:HOST:PORT: the export road for settings, control, identity,
// calibration and the generator; the state query, records and streams on the
// layer's own LAN sample path.
#include "common/acquisition_packets.h"
#include "common/protocol_codes.h"
#include "libkvscope/held_link_driver.h"
#include "libkvscope/lan_driver.h"

namespace kvlayer {
namespace {

// The path mends lost datagrams itself; the layer reads a record that still
// came back incomplete again only its `retries` times, as on every link.
constexpr DriverCaps LAN_CAPS{.link = "lan", .streams = true, .flash = false, .calibration = true};

// Times an idempotent command refused on the way out is sent again.
constexpr int COMMAND_RESENDS = 8;

class LanDriver final : public HeldLinkDriver {
 public:
  LanDriver(std::unique_ptr<ExportRoad> exports, std::unique_ptr<LanSamplePath> path)
      : HeldLinkDriver(std::move(exports)), path_(std::move(path)) {}

  const DriverCaps& caps() const override { return LAN_CAPS; }

  // Settings and the start and force commands are idempotent: one whose
  // datagram could not go out is sent again.
  int Apply(const InstrumentSettings& settings, std::string* detail) override {
    int status = Resent([&] { return exports().Apply(settings, detail); });
    if (status == KV_OK) Applied(settings);
    return status;
  }
  int Start(std::string* detail) override {
    forced_ = false;
    return Resent([&] { return exports().Start(detail); });
  }
  // Once a force has been sent the record may not show the trigger.
  int Force(std::string* detail) override {
    forced_ = true;
    return Resent([&] { return exports().Force(detail); });
  }
  int LeaveRoll(std::string* detail) override { return exports().LeaveRoll(detail); }

 protected:
  // Asked on the path's own exchanges: a late reply never passes for
  // another query's, and a reply is waited for up to the time-out.
  int ReadStateCode(uint16_t* code, std::string* detail) override { return path_->State(code, detail); }

  int ReadWindow(const InstrumentSettings& s, const ReadControl& control, const kv::ChannelPointers& out,
                 std::string* detail) override {
    TriggerCondition trigger{.level = s.trigger_level, .falling = s.falling};
    return path_->ReadRecord(control, out, detail, forced_ ? nullptr : &trigger);
  }

  // Scan and roll run the shared sequences on the path too: each chunk is
  // read where the sequence has got to and vouched for like a record.
  int ArmStream(bool roll, ReadControl& control, const kv::ChannelPointers& buffers,
                std::string* detail) override {
    if (roll && !path_->Command(kv::RollModePacket(true))) return Unsent("switching roll mode on", detail);
    if (!path_->Command(kv::QueryPacket(kv::CMD_START_COLLECT))) return Unsent("the start command (0x03)", detail);
    if (!roll) return KV_OK;
    if (int status = path_->StartRoll(detail); status != KV_OK) return status;
    // The first roll read only drops the armed samples.
    uint16_t result = 0;
    return path_->Stream(true, buffers, control, &result, detail);
  }

  int ReadStream(bool roll, ReadControl& control, const kv::ChannelPointers& buffers,
                 std::string* detail) override {
    uint16_t result = 0;
    return path_->Stream(roll, buffers, control, &result, detail);
  }

 private:
  static int Unsent(const char* what, std::string* detail) {
    *detail = std::string(what) + " could not be sent";
    return KV_ERR_REFUSED;
  }

  template <typename Command>
  int Resent(const Command& command) {
    int status = command();
    for (int again = 0; status == KV_ERR_REFUSED && again < COMMAND_RESENDS; ++again) status = command();
    return status;
  }

  std::unique_ptr<LanSamplePath> path_;
  bool forced_ = false;  // a force went out since the last start
};

}  // namespace

std::unique_ptr<Driver> WithLanReadout(std::unique_ptr<ExportRoad> exports,
                                       std::unique_ptr<LanSamplePath> path) {
  return std::make_unique<LanDriver>(std::move(exports), std::move(path));
}

}  // namespace kvlayer
