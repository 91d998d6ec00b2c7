// lan:HOST:PORT: the export driver for settings, identity, calibration and
// the generator; the state query, records and streams on the layer's own
// LAN sample path.
#include "common/acquisition_packets.h"
#include "common/protocol_codes.h"
#include "libkvscope/driver_common.h"
#include "libkvscope/lan_driver.h"

namespace kvlayer {
namespace {

// The path mends lost datagrams itself; the layer reads a record that still
// came back incomplete again only its `retries` times, as on every link.
constexpr DriverCaps LAN_CAPS{.link = "lan", .streams = true, .flash = false, .calibration = true};

// Times an idempotent command refused on the way out is sent again.
constexpr int COMMAND_RESENDS = 8;

class LanDriver final : public Driver {
 public:
  LanDriver(std::unique_ptr<Driver> exports, std::unique_ptr<LanSamplePath> path)
      : x_(std::move(exports)), path_(std::move(path)) {}

  const DriverCaps& caps() const override { return LAN_CAPS; }
  const std::string& address() const override { return x_->address(); }
  std::string lock_name() const override { return x_->lock_name(); }

  int Ping(std::string* detail) override { return x_->Ping(detail); }
  int Info(DriverInfo* out, std::string* detail) override { return x_->Info(out, detail); }
  // Settings and the start and force commands are idempotent: one whose
  // datagram could not go out is sent again.
  int Apply(const InstrumentSettings& settings, std::string* detail) override {
    int status = Resent([&] { return x_->Apply(settings, detail); });
    if (status == KV_OK) settings_ = settings;
    return status;
  }
  int Start(std::string* detail) override {
    forced_ = false;
    return Resent([&] { return x_->Start(detail); });
  }
  // Once a force has been sent the record may not show the trigger.
  int Force(std::string* detail) override {
    forced_ = true;
    return Resent([&] { return x_->Force(detail); });
  }
  // Asked on the path's own exchanges: a late reply never passes for
  // another query's, and a reply is waited for up to the time-out.
  int State(Acquisition* out, std::string* detail) override {
    uint16_t code = 0;
    if (int status = path_->State(&code, detail); status != KV_OK) return status;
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
    TriggerCondition trigger{.level = s.trigger_level, .falling = s.falling};
    if (int status = path_->ReadRecord(record_.control(), {a[0], a[1], a[2], a[3]}, detail,
                                       forced_ ? nullptr : &trigger);
        status != KV_OK) {
      return status;
    }
    record_.Finish();
    return KV_OK;
  }

  // Scan and roll run the shared sequences on the path too: each chunk is
  // read where the sequence has got to and vouched for like a record.
  int StreamBegin(StreamKind kind, std::string* detail) override {
    roll_ = kind == StreamKind::ROLL;
    control_ = StreamControl(settings_, roll_);
    for (auto& b : stream_) b.assign(STREAM_BUFFER, 0);
    if (roll_ && !path_->Command(kv::RollModePacket(true))) return Unsent("switching roll mode on", detail);
    if (!path_->Command(kv::QueryPacket(kv::CMD_START_COLLECT))) return Unsent("the start command (0x03)", detail);
    if (!roll_) return KV_OK;
    if (int status = path_->StartRoll(detail); status != KV_OK) return status;
    // The first roll read only drops the armed samples.
    uint16_t result = 0;
    if (int status = path_->Stream(true, Stream(), control_, &result, detail); status != KV_OK) return status;
    return KV_OK;
  }

  int StreamRead(StreamChunk* chunk, std::string* detail) override {
    uint32_t before = control_.ReadProgress;
    uint16_t result = 0;
    if (int status = path_->Stream(roll_, Stream(), control_, &result, detail); status != KV_OK) {
      return status;
    }
    FillChunk(settings_, roll_, before, control_, stream_, chunk);
    return KV_OK;
  }

  int StreamEnd(std::string* detail) override { return roll_ ? x_->LeaveRoll(detail) : KV_OK; }
  int LeaveRoll(std::string* detail) override { return x_->LeaveRoll(detail); }

  int DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods,
                   std::string* detail) override {
    return x_->DdsFrequency(hz, table_length, periods, detail);
  }
  int DdsDownload(const uint16_t* codes, size_t count, std::string* detail) override {
    return x_->DdsDownload(codes, count, detail);
  }
  int DdsOutput(bool on, std::string* detail) override { return x_->DdsOutput(on, detail); }
  int CalibrationRead(uint16_t* values, std::string* detail) override {
    return x_->CalibrationRead(values, detail);
  }
  int CalibrationWrite(const uint16_t* values, std::string* detail) override {
    return x_->CalibrationWrite(values, detail);
  }

 private:
  kv::ChannelPointers Stream() {
    return {stream_[0].data(), stream_[1].data(), stream_[2].data(), stream_[3].data()};
  }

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

  std::unique_ptr<Driver> x_;
  std::unique_ptr<LanSamplePath> path_;
  RecordRead record_;
  InstrumentSettings settings_;
  ReadControl control_{};
  std::array<std::vector<uint16_t>, CHANNELS> stream_;
  bool roll_ = false;
  bool forced_ = false;  // a force went out since the last start
};

}  // namespace

std::unique_ptr<Driver> WithLanReadout(std::unique_ptr<Driver> exports,
                                       std::unique_ptr<LanSamplePath> path) {
  return std::make_unique<LanDriver>(std::move(exports), std::move(path));
}

}  // namespace kvlayer
