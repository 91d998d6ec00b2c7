// The export road of usb:N and lan:HOST:PORT[/SLOT]: what the layer still
// asks of KVHardDll or KVLANDll through the table of their public exports
// (identity, settings and control, roll mode off, the generator, flash and
// calibration). The link's driver (driver_usb.cpp, driver_lan.cpp) holds one
// and reads samples on its own path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "libkvscope/driver.h"
#include "libkvscope/export_table.h"

namespace kvlayer {

class SlotClaim;  // a LAN slot held for one handle (driver_export.cpp)

class ExportRoad {
 public:
  // The exports of `exports` for device or slot `index`, opened at `address`
  // under lock `lock`. Over datagrams a query is asked again for
  // `timeout_s`. `slot`, where given, is given back when the road closes.
  ExportRoad(const ExportTable& exports, uint32_t index, std::string address, std::string lock,
             double timeout_s, std::unique_ptr<SlotClaim> slot = nullptr);
  // Releases what the exports hold for the device.
  ~ExportRoad();
  ExportRoad(const ExportRoad&) = delete;
  ExportRoad& operator=(const ExportRoad&) = delete;

  const std::string& address() const { return address_; }
  const std::string& lock_name() const { return lock_; }

  // Each answers KV_OK or a failure with a reason in *detail, as the Driver
  // method of the same name: KV_ERR_GONE when the instrument no longer
  // answers, KV_ERR_TIMEOUT when an export waited out the link's time-out,
  // KV_ERR_REFUSED when it did not take a command.
  int Ping(std::string* detail);
  int Info(DriverInfo* out, std::string* detail);
  int Apply(const InstrumentSettings& settings, std::string* detail);
  int Start(std::string* detail);
  int Force(std::string* detail);
  int LeaveRoll(std::string* detail);
  int DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods, std::string* detail);
  int DdsDownload(const uint16_t* codes, size_t count, std::string* detail);
  int DdsOutput(bool on, std::string* detail);
  // KV_ERR_UNSUPPORTED where the table has no flash exports.
  int FlashRead(uint8_t* image, std::string* detail);
  int FlashWrite(const uint8_t* image, std::string* detail);
  int CalibrationRead(uint16_t* values, std::string* detail);
  int CalibrationWrite(const uint16_t* values, std::string* detail);

 private:
  using Clock = std::chrono::steady_clock;

  std::string Name(const char* export_name) const;
  std::string DdsName(const char* export_name) const;
  int Confirmed(std::string* detail);
  template <typename Query>
  bool Ask(const Query& query);
  int Failed(const std::string& what, const std::string& why, std::string* detail,
             int status = KV_ERR_REFUSED);
  int Unanswered(const std::string& what, const std::string& why, std::string* detail);
  int Refused(const char* export_name, std::string* detail);
  int RefusedCall(const std::string& name, std::string* detail);
  static int NoFlash(std::string* detail);

  const ExportTable& x_;
  uint32_t index_;
  std::string address_;
  std::string lock_;
  Clock::duration timeout_;
  std::unique_ptr<SlotClaim> slot_;
};

}  // namespace kvlayer
