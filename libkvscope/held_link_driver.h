// What the usb: and lan: drivers share. Each holds the export road for
// identity, the generator, flash and calibration, and reads states, records
// and streams on a link of its own. This base gives those reads their one
// shape (a record read rounded up and its window handed out, the state
// table, the stream buffers and chunks) and leaves each link its own steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kv_records.h"
#include "libkvscope/driver.h"
#include "libkvscope/driver_common.h"
#include "libkvscope/export_road.h"
#include "readout/sample_groups.h"

namespace kvlayer {

class HeldLinkDriver : public Driver {
 public:
  explicit HeldLinkDriver(std::unique_ptr<ExportRoad> exports) : x_(std::move(exports)) {}

  const std::string& address() const final { return x_->address(); }
  std::string lock_name() const final { return x_->lock_name(); }

  // On the export road, each through OnExports.
  int Ping(std::string* detail) final;
  int Info(DriverInfo* out, std::string* detail) final;
  int DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods, std::string* detail) final;
  int DdsDownload(const uint16_t* codes, size_t count, std::string* detail) final;
  int DdsOutput(bool on, std::string* detail) final;
  int FlashRead(uint8_t* image, std::string* detail) final;
  int FlashWrite(const uint8_t* image, std::string* detail) final;
  int CalibrationRead(uint16_t* values, std::string* detail) final;
  int CalibrationWrite(const uint16_t* values, std::string* detail) final;

  // On the link's own reads (the hooks below). KV_ERR_PROTOCOL for a state
  // code outside the table; KV_ERR_NO_MEMORY when a record longer than the
  // caller's arrays has no room to be read.
  int State(Acquisition* out, std::string* detail) final;
  int ReadRecord(const InstrumentSettings& s, const std::array<uint16_t*, CHANNELS>& codes,
                 std::string* detail) final;
  // A stream is armed with the settings last applied (Applied).
  int StreamBegin(StreamKind kind, std::string* detail) final;
  int StreamRead(StreamChunk* chunk, std::string* detail) final;
  // A roll leaves roll mode (LeaveRoll).
  int StreamEnd(std::string* detail) final;

 protected:
  using ExportCall = std::function<int(ExportRoad&)>;

  // Makes `call` on the export road and answers its status; `what` names
  // the step for messages. By default the call is made as it is.
  virtual int OnExports(const char* what, std::string* detail, const ExportCall& call);
  ExportRoad& exports() { return *x_; }

  // Records the settings the instrument took: streams are armed with them.
  void Applied(const InstrumentSettings& settings) { settings_ = settings; }

  // The acquisition state code (status query 0x06, bits 2..0).
  virtual int ReadStateCode(uint16_t* code, std::string* detail) = 0;
  // Reads the record of `control` (control.ReadLength samples a channel)
  // into `out`; `s` are the settings it was asked with.
  virtual int ReadWindow(const InstrumentSettings& s, const ReadControl& control,
                         const kv::ChannelPointers& out, std::string* detail) = 0;
  // Arms a roll or a scan of `control` (settings applied, progress 0)
  // reading into `buffers`; a roll's first read, which only drops the armed
  // samples, belongs here.
  virtual int ArmStream(bool roll, ReadControl& control, const kv::ChannelPointers& buffers,
                        std::string* detail) = 0;
  // One roll or scan call into `buffers`, moving control.ReadProgress on.
  virtual int ReadStream(bool roll, ReadControl& control, const kv::ChannelPointers& buffers,
                         std::string* detail) = 0;

 private:
  kv::ChannelPointers Buffers();

  std::unique_ptr<ExportRoad> x_;
  InstrumentSettings settings_;
  RecordRead record_;
  std::array<std::vector<uint16_t>, CHANNELS> stream_;
  ReadControl control_{};
  bool roll_ = false;
};

}  // namespace kvlayer
