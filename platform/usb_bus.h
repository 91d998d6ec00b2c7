// The attached USB devices as libusb sees them: one libusb context per
// process, the devices in a stable order (bus number, then port path), their
// interface-0 endpoints and whether they fit the instrument's pipes.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb_ids.h"

namespace kvplat::usb {

struct Endpoint {
  uint8_t address = 0;     // bit 7 set: IN
  uint8_t attributes = 0;  // bits 1-0: transfer type
  uint16_t max_packet = 0;
  bool is_in() const { return (address & LIBUSB_ENDPOINT_IN) != 0; }
  bool is_bulk() const { return (attributes & 3u) == LIBUSB_TRANSFER_TYPE_BULK; }
};

struct DeviceInfo {
  libusb_device* device = nullptr;  // referenced while the DeviceInfo's list lives
  UsbId id;
  uint8_t bus = 0;
  std::vector<uint8_t> ports;       // port numbers from the root hub
  int speed = LIBUSB_SPEED_UNKNOWN;
  uint8_t interface_class = 0;      // of interface 0, setting 0
  std::vector<Endpoint> endpoints;  // interface 0, setting 0, descriptor order: pipe p is [p]
  bool configured = false;          // the ID is listed as an instrument's
  std::string misfit;               // why the pipes do not fit; empty when they do
};

// "bus-port.port..." as the kernel names USB devices (e.g. "1-2.4").
std::string PortPath(const DeviceInfo& info);

// Sort key: bus number, then port path.
bool ComesBefore(const DeviceInfo& a, const DeviceInfo& b);

// The process's libusb context, made on first use; null when libusb cannot
// start (no USB on this machine). It lives until the program ends.
libusb_context* Context();

// A snapshot of the attached devices in stable order, each holding a device
// reference that ~DeviceList drops.
class DeviceList {
 public:
  // Lists every device; `ids` marks which are instruments.
  explicit DeviceList(const std::vector<UsbId>& ids);
  ~DeviceList();
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  const std::vector<DeviceInfo>& devices() const { return devices_; }
  // The configured devices only, in stable order (instrument N is [N]).
  std::vector<const DeviceInfo*> Instruments() const;

 private:
  std::vector<DeviceInfo> devices_;
};

// True when some interface of the device is vendor-specific with a bulk OUT
// and a bulk IN endpoint: worth showing as a possible instrument.
bool HasVendorBulkPair(libusb_device* device);

// Manufacturer, product and serial strings ("" each when not readable) and,
// when the device cannot be opened, libusb's error in *open_error (else 0).
struct DeviceStrings {
  std::string manufacturer, product, serial;
  int open_error = 0;
};
DeviceStrings ReadStrings(libusb_device* device);

}  // namespace kvplat::usb
