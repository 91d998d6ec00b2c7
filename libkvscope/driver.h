// The one internal interface behind which each address scheme is a driver.
//
// The layer (capture sequence, stream loop, profile, limits, lock) talks to
// an instrument only through Driver. A driver moves the instrument's own
// steps and codes: the layer has already chosen them from the caller's volts
// and seconds, and turns the codes a driver returns into volts.
//
//   usb:N                   a held USB link, and KVHardDll's exports (driver_usb.cpp)
//   lan:HOST:PORT[/SLOT]    the LAN sample path, and KVLANDll's exports (driver_lan.cpp)
//   tcp:HOST:PORT           a served instrument speaking SCPI (driver_tcp.cpp)
//
// The usb: and lan: drivers share their shape (held_link_driver.h) and reach
// the exports through an export road (export_road.h).
//
// Every method returns a kv_status (KV_OK on success) and on failure writes a
// one-line reason to *detail naming what failed and what was expected, e.g.
// "dsoLANSetCHPos returned 0 (expected 1)"; the layer prefixes the instrument.
// A driver states what its link can do in caps(); the layer answers
// KV_ERR_UNSUPPORTED itself for what a link lacks and never calls those
// methods (their defaults say so, should one be reached anyway).
// An instrument that no longer answers gives KV_ERR_GONE, never a value that
// reads as a state or a version. Calls on one driver are serialised by the
// layer (one mutex per handle); a driver needs no locking of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kvscope.h"

namespace kvlayer {

constexpr int CHANNELS = KV_CHANNELS;
constexpr size_t CALIBRATION_VALUES = KV_CALIBRATION_VALUES;
constexpr size_t FLASH_SIZE = KV_FLASH_SIZE;

// The settings as the instrument takes them: its own steps and codes.
struct InstrumentSettings {
  uint32_t channel_mask = 0xF;                  // bit c: channel c on
  std::array<uint16_t, CHANNELS> volt_div{};    // volts-per-division step of each channel, 0..8
  std::array<uint16_t, CHANNELS> position{};    // code of each channel's 0 V line, 0..255
  uint16_t time_base = 0;                       // time-base step, 0..37
  uint32_t length = 0;                          // samples per channel recorded and read out
  uint16_t trigger_position = 50;               // percent of `length` before the trigger
  uint16_t trigger_source = 0;                  // channel 0..3
  uint16_t trigger_level = 128;                 // code 0..255 on the trigger channel's scale
  bool falling = false;
  bool peak_detect = false;
};

// Where an acquisition stands, as the instrument reports it.
enum class Acquisition { IDLE, RUNNING, COMPLETE, ROLLING };

enum class StreamKind { ROLL, SCAN };

// What a stream read delivered: `count` new samples per channel at codes[c]
// (null for channels that are off), valid until the next driver call.
struct StreamChunk {
  size_t count = 0;
  std::array<const uint16_t*, CHANNELS> codes{};
};

// What a link can do. The layer decides from this record, never from the
// link's name.
struct DriverCaps {
  const char* link;  // "usb", "lan" or "tcp": shown to callers, never branched on
  bool streams;      // roll and scan
  bool flash;        // FlashRead, FlashWrite
  bool calibration;  // CalibrationRead, CalibrationWrite
};

struct DriverInfo {
  std::string serial;           // "" where the link cannot tell
  uint32_t fpga_version = 0;
  uint32_t hardware_version = 0;
  uint32_t usb_module_version = 0;  // 0 off USB
};

class Driver {
 public:
  virtual ~Driver() = default;

  virtual const DriverCaps& caps() const = 0;
  // The address as opened, normalised: "usb:0", "lan:127.0.0.1:5000/0".
  virtual const std::string& address() const = 0;
  // The name of the instrument's lock: one per instrument whatever the
  // program ("usb-0", "lan-127.0.0.1-5000"); "" when the link needs none.
  virtual std::string lock_name() const = 0;

  // Whether the instrument answers at all; KV_ERR_GONE when it does not.
  // True when the link stopped answering (a transfer timed out) in a call
  // since the driver opened: closing then waits on it no more.
  virtual bool Unanswered() const { return false; }
  virtual int Ping(std::string* detail) = 0;
  virtual int Info(DriverInfo* out, std::string* detail) = 0;

  // Sends every setting, in the order the instrument needs.
  virtual int Apply(const InstrumentSettings& settings, std::string* detail) = 0;
  // Starts a record with the applied settings and arms the trigger.
  virtual int Start(std::string* detail) = 0;
  virtual int Force(std::string* detail) = 0;
  virtual int State(Acquisition* out, std::string* detail) = 0;
  // Reads the complete record the instrument holds: settings.length samples
  // of each channel in settings.channel_mask into codes[c] (codes 0..255;
  // the arrays of channels that are off may be written too, all four hold
  // settings.length). The instrument keeps the record, so a second call
  // reads the same record again. KV_ERR_DATA when data was lost on the way.
  virtual int ReadRecord(const InstrumentSettings& settings,
                         const std::array<uint16_t*, CHANNELS>& codes, std::string* detail) = 0;

  // Streams (caps().streams). Arms a roll or a scan with the applied
  // settings (a scan records settings.length samples from its start,
  // trigger position 0).
  virtual int StreamBegin(StreamKind, std::string* detail) { return Lacks("roll and scan", detail); }
  // The next chunk; KV_OK with count 0 when nothing new has arrived yet, a
  // failure when the read failed (the layer counts a gap).
  virtual int StreamRead(StreamChunk*, std::string* detail) { return Lacks("roll and scan", detail); }
  // Ends the stream: a roll leaves roll mode.
  virtual int StreamEnd(std::string*) { return KV_OK; }
  // Leaves roll mode whatever left the instrument in it (only an
  // instrument that streams reports ROLLING).
  virtual int LeaveRoll(std::string*) { return KV_OK; }

  // Signal generator. Sets the frequency and returns how long the table for
  // it must be and how many periods it holds (from the generator's plan).
  virtual int DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods,
                           std::string* detail) = 0;
  virtual int DdsDownload(const uint16_t* codes, size_t count, std::string* detail) = 0;
  virtual int DdsOutput(bool on, std::string* detail) = 0;

  // Flash (FLASH_SIZE bytes, caps().flash) and calibration
  // (CALIBRATION_VALUES values, caps().calibration).
  virtual int FlashRead(uint8_t*, std::string* detail) { return Lacks("the flash", detail); }
  virtual int FlashWrite(const uint8_t*, std::string* detail) { return Lacks("the flash", detail); }
  virtual int CalibrationRead(uint16_t*, std::string* detail) { return Lacks("calibration", detail); }
  virtual int CalibrationWrite(const uint16_t*, std::string* detail) { return Lacks("calibration", detail); }

 protected:
  // What a method the caps leave out answers.
  static int Lacks(const char* what, std::string* detail) {
    *detail = std::string(what) + " is not reachable over this link";
    return KV_ERR_UNSUPPORTED;
  }
};

// The layer's own answer for what a link lacks: KV_OK when `offered`, else
// KV_ERR_UNSUPPORTED with *detail naming `what` and the link.
inline int Offered(bool offered, const DriverCaps& caps, const char* what, std::string* detail) {
  if (offered) return KV_OK;
  *detail = std::string(what) + " is not reachable over " + caps.link;
  return KV_ERR_UNSUPPORTED;
}

// Options a driver needs from kv_open_options.
struct DriverOptions {
  double lan_timeout_s = 1.0;  // how long a lost query is asked again
};

// Opens the instrument at a parsed address of the driver's link:
// KV_ERR_NOT_FOUND when nothing is there, *detail says why.
using DriverOpen = int (*)(const kv_address& address, const DriverOptions& options,
                           std::unique_ptr<Driver>* out, std::string* detail);

int OpenUsbDriver(const kv_address& address, const DriverOptions& options,
                  std::unique_ptr<Driver>* out, std::string* detail);
int OpenLanDriver(const kv_address& address, const DriverOptions& options,
                  std::unique_ptr<Driver>* out, std::string* detail);
int OpenTcpDriver(const kv_address& address, const DriverOptions& options,
                  std::unique_ptr<Driver>* out, std::string* detail);

// The USB instruments present, as indices.
int ListUsb(std::string* addresses);

}  // namespace kvlayer
