// lan:HOST:PORT: the export driver for every step but the state query and
// the record readout, which run on the layer's own LAN sample path.
#include "libkvscope/driver_common.h"
#include "libkvscope/lan_driver.h"

namespace kvlayer {
namespace {

// The path mends lost datagrams itself: a record that still comes back
// incomplete is not worth reading again at once.
constexpr DriverCaps LAN_CAPS{
    .link = "lan", .lossy = false, .streams = true, .flash = false, .calibration = true};

// Times an idempotent command refused on the way out is sent again.
constexpr int COMMAND_RESENDS = 3;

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
    return Resent([&] { return x_->Apply(settings, detail); });
  }
  int Start(std::string* detail) override {
    return Resent([&] { return x_->Start(detail); });
  }
  int Force(std::string* detail) override {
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
    if (int status = path_->ReadRecord(record_.control(), {a[0], a[1], a[2], a[3]}, detail);
        status != KV_OK) {
      return status;
    }
    record_.Finish();
    return KV_OK;
  }

  int StreamBegin(StreamKind kind, std::string* detail) override { return x_->StreamBegin(kind, detail); }
  int StreamRead(StreamChunk* chunk, std::string* detail) override { return x_->StreamRead(chunk, detail); }
  int StreamEnd(std::string* detail) override { return x_->StreamEnd(detail); }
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
  template <typename Command>
  int Resent(const Command& command) {
    int status = command();
    for (int again = 0; status == KV_ERR_REFUSED && again < COMMAND_RESENDS; ++again) status = command();
    return status;
  }

  std::unique_ptr<Driver> x_;
  std::unique_ptr<LanSamplePath> path_;
  RecordRead record_;
};

}  // namespace

std::unique_ptr<Driver> WithLanReadout(std::unique_ptr<Driver> exports,
                                       std::unique_ptr<LanSamplePath> path) {
  return std::make_unique<LanDriver>(std::move(exports), std::move(path));
}

}  // namespace kvlayer
