// An instrument on an emulated USB bus: a device in the process's umockdev
// testbed whose usbdevfs ioctls are answered from kvsim's instrument model
// through the same request handling the socket front end uses. The program
// must run under umockdev-wrapper (see UnderUmockdev).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/model.h"
#include "sim/options.h"
#include "sim/usb_frontend.h"
#include "tests/usb_emulation/descriptors.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace kvtest::usbemu {

// The ID the tests give their instruments.
constexpr uint16_t TEST_VENDOR = 0x1d50;
constexpr uint16_t TEST_PRODUCT = 0x6a01;
constexpr const char* TEST_IDS = "1d50:6a01";

// True when the umockdev preload library is active; else false with why.
bool UnderUmockdev(std::string* why);

struct Placement {
  uint8_t bus = 1;
  uint8_t devnum = 2;
  uint8_t port = 1;  // on the root hub: sysfs name "<bus>-<port>"
};

// What a pipe does instead of answering.
enum class PipeFault {
  NONE,
  STALL,   // every transfer ends with a stall
  NAK,     // transfers never finish (the host times out)
  VANISH,  // the device is unplugged when the transfer arrives
};

class EmulatedInstrument {
 public:
  // Plugs the device in. `sim_args` are kvsim options for the model.
  EmulatedInstrument(const DescriptorSpec& descriptors, const Placement& placement,
                     const std::vector<std::string>& sim_args = {});
  // Plugs in a device whose transfers `link` answers, as a link server's
  // handler would (connection 1); `link` must outlive the device.
  EmulatedInstrument(const DescriptorSpec& descriptors, const Placement& placement,
                     kvplat::devlink::LinkHandler& link);
  // Unplugs it.
  ~EmulatedInstrument();
  EmulatedInstrument(const EmulatedInstrument&) = delete;
  EmulatedInstrument& operator=(const EmulatedInstrument&) = delete;

  // Sets the fault of the endpoint `address` (0 for control), taking effect
  // after `after` more transfers on it have been answered.
  void SetFault(uint8_t address, PipeFault fault, int after = 0);
  // The next `count` claims of an interface answer "busy", as when another
  // open of the device holds it (-1: every claim).
  void RefuseClaims(int count);
  // Gone from the bus: transfers in flight and new ones fail as unplugged.
  void Unplug();
  bool unplugged() const;

  kvsim::Instrument& instrument() { return instrument_; }
  const std::string& sysfs_path() const { return sysfs_path_; }
  std::string serial() const;

 private:
  struct Urb;
  static int HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool Handle(UMockdevIoctlClient* client);
  bool Submit(UMockdevIoctlClient* client);
  bool Reap(UMockdevIoctlClient* client);
  bool Discard(UMockdevIoctlClient* client);
  void Answer(Urb& urb);
  bool AnswerControl(Urb& urb);
  bool AnswerBulk(Urb& urb);
  PipeFault FaultFor(uint8_t address);
  void PlugIn();

  DescriptorSpec descriptors_;
  Placement placement_;
  kvsim::SimOptions options_;
  kvsim::Instrument instrument_;
  std::unique_ptr<kvsim::UsbFrontend> frontend_;  // the model's, unless a link was given
  kvplat::devlink::LinkHandler* link_ = nullptr;
  std::string sysfs_path_;
  std::string node_;
  UMockdevIoctlBase* handler_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Urb>> waiting_;   // NAKed, until discarded or unplugged
  std::vector<std::unique_ptr<Urb>> finished_;  // ready to reap
  struct Fault {
    uint8_t address;
    PipeFault fault;
    int after;
  };
  std::vector<Fault> faults_;
  bool unplugged_ = false;
  int busy_claims_ = 0;  // claims still to refuse; -1 all
  bool removed_ = false;
};

}  // namespace kvtest::usbemu
