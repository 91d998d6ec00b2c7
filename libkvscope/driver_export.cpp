// The export road of usb:N over KVHardDll and lan:HOST:PORT[/SLOT] over
// KVLANDll, through the table of their public exports, and the opening of
// both addresses: the road goes to its link's driver (driver_usb.cpp,
// driver_lan.cpp), which reads samples on the layer's own path.
#include "libkvscope/export_road.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "hostio/hostio.h"
#include "libkvscope/address.h"
#include "libkvscope/driver.h"
#include "libkvscope/driver_common.h"
#include "libkvscope/lan_driver.h"
#include "libkvscope/lan_link.h"
#include "libkvscope/usb_driver.h"

namespace kvlayer {
namespace {

constexpr size_t SERIAL_BYTES = 8;

// LAN slots are process-wide in KVLANDll: one handle per slot.
std::mutex slots_mutex;
std::set<uint32_t> slots_in_use;

}  // namespace

// A LAN slot taken for one handle, given back when the handle closes.
class SlotClaim {
 public:
  // Null when another handle of this program holds `slot`.
  static std::unique_ptr<SlotClaim> Take(uint32_t slot) {
    std::lock_guard<std::mutex> guard(slots_mutex);
    if (!slots_in_use.insert(slot).second) return nullptr;
    return std::unique_ptr<SlotClaim>(new SlotClaim(slot));
  }
  ~SlotClaim() {
    std::lock_guard<std::mutex> guard(slots_mutex);
    slots_in_use.erase(slot_);
  }

 private:
  explicit SlotClaim(uint32_t slot) : slot_(slot) {}
  uint32_t slot_;
};

ExportRoad::ExportRoad(const ExportTable& exports, uint32_t index, std::string address, std::string lock,
                       double timeout_s, std::unique_ptr<SlotClaim> slot)
    : x_(exports), index_(index), address_(std::move(address)), lock_(std::move(lock)),
      timeout_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s))),
      slot_(std::move(slot)) {}

ExportRoad::~ExportRoad() {
  if (x_.Close != nullptr) x_.Close(index_);
}

int ExportRoad::Ping(std::string* detail) {
  if (Ask([&] { return x_.Ping(index_) != 0; })) return KV_OK;
  *detail = std::string(x_.ping_name) + " " + x_.no_answer;
  return KV_ERR_GONE;
}

int ExportRoad::Info(DriverInfo* out, std::string* detail) {
  DriverInfo info;
  if (!Ask([&] { return (info.fpga_version = x_.GetFPGAVersion(index_)) != 0; })) {
    return Unanswered(Name("GetFPGAVersion"), "returned 0 (expected a version)", detail);
  }
  if (!Ask([&] { return (info.hardware_version = x_.GetHardVersion(index_)) != 0; })) {
    return Unanswered(Name("GetHardVersion"), "returned 0 (expected a version)", detail);
  }
  if (x_.GetUSBModulVersion != nullptr) info.usb_module_version = x_.GetUSBModulVersion(index_);
  if (x_.GetDeviceSN != nullptr) {
    uint8_t serial[SERIAL_BYTES];
    std::memset(serial, 0xFF, sizeof serial);
    if (x_.GetDeviceSN(index_, serial) != 0) {
      for (uint8_t byte : serial) {
        if (byte == 0 || byte == 0xFF) break;
        info.serial += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
      }
    }
  }
  *out = std::move(info);
  return KV_OK;
}

int ExportRoad::Apply(const InstrumentSettings& s, std::string* detail) {
  uint16_t table[CALIBRATION_VALUES] = {};
  if (!Ask([&] { return x_.ReadCalibrationData(index_, table, CALIBRATION_VALUES) != 0; })) {
    return Unanswered(Name("ReadCalibrationData"), "returned 0 (expected the level table)", detail);
  }
  if (x_.SetCHAndTrigger(index_, ChannelTriggerInput(s)) == 0) return Refused("SetCHAndTrigger", detail);
  for (uint16_t c = 0; c < CHANNELS; ++c) {
    if (((s.channel_mask >> c) & 1u) == 0) continue;
    if (x_.SetCHPos(index_, table, s.volt_div[c], s.position[c], c) == 0) {
      return Refused("SetCHPos", detail);
    }
  }
  uint32_t length = RoundUp(s.length);
  if (x_.SetVTriggerLevel(index_, 0, s.trigger_level) == 0) return Refused("SetVTriggerLevel", detail);
  if (x_.SetSampleRate(index_, s.time_base, 0) == 0) return Refused("SetSampleRate", detail);
  if (x_.SetHTriggerLength(index_, length, s.trigger_position, s.time_base, 0) == 0) {
    return Refused("SetHTriggerLength", detail);
  }
  if (x_.SetTriggerAndSyncOutput(index_, 0, s.falling ? 1 : 0, 0, 0, 0, 0, 0, 0) == 0) {
    return Refused("SetTriggerAndSyncOutput", detail);
  }
  bool peak = s.peak_detect ? x_.SetPeakDetect(index_, s.time_base, 0) != 0
                            : x_.ClosePeakDetect(index_) != 0;
  if (!peak) return Refused(s.peak_detect ? "SetPeakDetect" : "ClosePeakDetect", detail);
  return KV_OK;
}

int ExportRoad::Start(std::string* detail) {
  if (x_.StartCollectData(index_) == 0) return Refused("StartCollectData", detail);
  if (x_.StartTrigger(index_) == 0) return Refused("StartTrigger", detail);
  return KV_OK;
}

int ExportRoad::Force(std::string* detail) {
  return x_.ForceTrigger(index_) != 0 ? KV_OK : Refused("ForceTrigger", detail);
}

int ExportRoad::LeaveRoll(std::string* detail) {
  return x_.CloseRollMode(index_) != 0 ? KV_OK : Refused("CloseRollMode", detail);
}

int ExportRoad::DdsFrequency(double hz, uint16_t* table_length, uint16_t* periods, std::string* detail) {
  if (x_.DdsSetFrequency(index_, hz, table_length, periods) == 0) {
    return RefusedCall(DdsName("SetFrequency"), detail);
  }
  return KV_OK;
}

int ExportRoad::DdsDownload(const uint16_t* codes, size_t count, std::string* detail) {
  if (x_.DdsDownload(index_, static_cast<uint16_t>(count), codes) == 0) {
    return RefusedCall(DdsName("Download"), detail);
  }
  return KV_OK;
}

int ExportRoad::DdsOutput(bool on, std::string* detail) {
  if (x_.DdsSetOnOff(index_, on ? 1 : 0) == 0) return RefusedCall(DdsName("SetOnOff"), detail);
  return Confirmed(detail);
}

int ExportRoad::FlashRead(uint8_t* image, std::string* detail) {
  if (x_.ReadFlash == nullptr) return NoFlash(detail);
  return x_.ReadFlash(index_, image) != 0 ? KV_OK : RefusedCall("dsoReadFlash", detail);
}

int ExportRoad::FlashWrite(const uint8_t* image, std::string* detail) {
  if (x_.WriteFlash == nullptr) return NoFlash(detail);
  return x_.WriteFlash(index_, image) != 0 ? KV_OK : RefusedCall("dsoWriteFlash", detail);
}

int ExportRoad::CalibrationRead(uint16_t* values, std::string* detail) {
  if (!Ask([&] { return x_.ReadCalibrationData(index_, values, CALIBRATION_VALUES) != 0; })) {
    return Unanswered(Name("ReadCalibrationData"), "returned 0 (expected the table)", detail);
  }
  return KV_OK;
}

int ExportRoad::CalibrationWrite(const uint16_t* values, std::string* detail) {
  if (x_.WriteCalibrationData(index_, values, CALIBRATION_VALUES) == 0) {
    return Refused("WriteCalibrationData", detail);
  }
  return Confirmed(detail);
}

std::string ExportRoad::Name(const char* export_name) const { return std::string(x_.prefix) + export_name; }

std::string ExportRoad::DdsName(const char* export_name) const {
  return std::string(x_.dds_prefix) + export_name;
}

// A datagram goes out whether or not anyone listens: a command sent as one
// is confirmed by asking whether the instrument answers.
int ExportRoad::Confirmed(std::string* detail) { return x_.datagrams ? Ping(detail) : KV_OK; }

// A query over datagrams is asked again until the time-out, since one may be lost.
template <typename Query>
bool ExportRoad::Ask(const Query& query) {
  if (!x_.datagrams) return query();
  auto deadline = Clock::now() + timeout_;
  do {
    if (query()) return true;
  } while (Clock::now() < deadline);
  return false;
}

// A failed call: KV_ERR_TIMEOUT when it waited out the link, KV_ERR_GONE when
// the instrument no longer answers, else `status`.
int ExportRoad::Failed(const std::string& what, const std::string& why, std::string* detail, int status) {
  if (ExportCallClock::WaitedOutLink()) {
    *detail = what + " " + why + " after waiting out the link's time-out: the instrument does not answer";
    return KV_ERR_TIMEOUT;
  }
  std::string ping;
  if (Ping(&ping) != KV_OK) {
    *detail = what + " failed and the instrument does not answer: " + ping;
    return KV_ERR_GONE;
  }
  *detail = what + " " + why;
  return status;
}

// A query that failed: over datagrams it went unanswered for the whole
// time-out, which is what a vanished instrument does; else ask whether it is there.
int ExportRoad::Unanswered(const std::string& what, const std::string& why, std::string* detail) {
  if (!x_.datagrams) return Failed(what, why, detail);
  *detail = what + " got no reply within the time-out: the instrument does not answer";
  return KV_ERR_GONE;
}

// A command the instrument did not take: `export_name` after the table's prefix.
int ExportRoad::Refused(const char* export_name, std::string* detail) {
  return RefusedCall(Name(export_name), detail);
}

int ExportRoad::RefusedCall(const std::string& name, std::string* detail) {
  return Failed(name, "returned 0 (expected 1)", detail);
}

int ExportRoad::NoFlash(std::string* detail) {
  *detail = "the flash is not reachable over this link";
  return KV_ERR_UNSUPPORTED;
}

int OpenUsbDriver(const kv_address& at, const DriverOptions& options,
                  std::unique_ptr<Driver>* out, std::string* detail) {
  uint32_t index = at.usb_index;
  std::string address = "usb:" + std::to_string(index);
  ExportCallClock clock;
  if (dsoKVDeviceConnect(index) == 0) {
    *detail = "no instrument at " + address + kvhost::UsbLinkAdvice(index);
    return KV_ERR_NOT_FOUND;
  }
  // The link opened but its close waited out the time-out: nothing answers on it.
  if (ExportCallClock::WaitedOutLink()) {
    *detail = address + ": the device link opens but the instrument did not answer within the link's time-out";
    return KV_ERR_TIMEOUT;
  }
  *out = WithUsbReadout(std::make_unique<ExportRoad>(UsbExports(), index, address,
                                                    "usb-" + std::to_string(index), options.lan_timeout_s),
                        static_cast<uint16_t>(index));
  return KV_OK;
}

int OpenLanDriver(const kv_address& lan, const DriverOptions& options,
                  std::unique_ptr<Driver>* out, std::string* detail) {
  std::string ip;
  if (!kvhost::ResolveIPv4(lan.host, &ip)) {
    *detail = "cannot resolve '" + std::string(lan.host) + "' to an IPv4 address";
    return KV_ERR_NOT_FOUND;
  }
  std::string base = ip + ":" + std::to_string(lan.port);
  std::unique_ptr<SlotClaim> slot = SlotClaim::Take(lan.slot);
  if (!slot) {
    *detail = "LAN connection slot " + std::to_string(lan.slot) +
              " is in use by another handle of this program: give another slot (lan:" + base + "/N)";
    return KV_ERR_BUSY;
  }
  auto road = std::make_unique<ExportRoad>(LanExports(), lan.slot,
                                           "lan:" + base + "/" + std::to_string(lan.slot),
                                           "lan-" + ip + "-" + std::to_string(lan.port),
                                           options.lan_timeout_s, std::move(slot));
  if (dsoLANInit(lan.slot, ip.c_str(), lan.port) == 0) {
    *detail = "dsoLANInit could not open a UDP socket for " + base;
    return KV_ERR_IO;
  }
  std::unique_ptr<DatagramLink> link = OpenUdpLink(ip, lan.port, detail);
  if (!link) return KV_ERR_IO;
  auto timeout = std::chrono::duration_cast<LanClock::duration>(
      std::chrono::duration<double>(options.lan_timeout_s));
  auto path = std::make_unique<LanSamplePath>(std::move(link), timeout);
  // UDP has no connection: the instrument is there when it answers a query.
  // Asked on the path's link, the answer also tells that link where the
  // instrument answers from; it hears no other port after.
  uint16_t state = 0;
  if (path->State(&state, detail) != KV_OK) {
    *detail = "no answer from lan:" + base + ": " + *detail;
    return KV_ERR_NOT_FOUND;
  }
  *out = WithLanReadout(std::move(road), std::move(path));
  return KV_OK;
}

int ListUsb(std::string* addresses) {
  int16_t entries[KV_MAX_USB_INDEX + 1];
  dsoKVSearchDevice(entries);
  addresses->clear();
  for (uint32_t i = 0; i <= KV_MAX_USB_INDEX; ++i) {
    if (entries[i] != 0) continue;
    if (!addresses->empty()) *addresses += '\n';
    *addresses += "usb:" + std::to_string(i);
  }
  return KV_OK;
}

}  // namespace kvlayer
