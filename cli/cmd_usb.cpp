// kvscope usb scan: the attached USB devices that could be instruments, so a
// user can find theirs and list its ID.
#include "cli/cmd_usb.h"

#include <cstdio>

#include "cli/commands.h"

#if defined(KV_HAVE_LIBUSB)
#include "platform/usb_bus.h"
#include "platform/usb_ids.h"
#include "platform/usb_link.h"
#endif

namespace kvscope {

#if defined(KV_HAVE_LIBUSB)
namespace {

using kvplat::usb::DeviceInfo;

const char* SpeedName(int speed) {
  switch (speed) {
    case LIBUSB_SPEED_LOW: return "low speed";
    case LIBUSB_SPEED_FULL: return "full speed";
    case LIBUSB_SPEED_HIGH: return "high speed";
    case LIBUSB_SPEED_SUPER: return "super speed";
    default: return "speed unknown";
  }
}

std::string Endpoints(const DeviceInfo& info) {
  static const char* const TYPES[] = {"control", "isochronous", "bulk", "interrupt"};
  std::string text;
  for (size_t p = 0; p < info.endpoints.size(); ++p) {
    const kvplat::usb::Endpoint& ep = info.endpoints[p];
    char entry[80];
    std::snprintf(entry, sizeof entry, "%spipe %zu: 0x%02x %s %s %u", p > 0 ? ", " : "", p,
                  ep.address, TYPES[ep.attributes & 3u], ep.is_in() ? "in" : "out",
                  ep.max_packet);
    text += entry;
  }
  return text.empty() ? "none" : text;
}

std::string PermissionAdvice() {
  return std::string("no permission to open it: install udev/") + UDEV_RULES_FILE +
         " from the kvscope sources into /etc/udev/rules.d/, list the ID in the ids file, "
         "then replug the instrument";
}

std::string StringsLine(const DeviceInfo& info) {
  kvplat::usb::DeviceStrings strings = kvplat::usb::ReadStrings(info.device);
  if (strings.open_error == LIBUSB_ERROR_ACCESS) return "strings:    (" + PermissionAdvice() + ")";
  if (strings.open_error != 0) {
    return std::string("strings:    (cannot open: ") +
           libusb_strerror(static_cast<libusb_error>(strings.open_error)) + ")";
  }
  return "strings:    \"" + strings.manufacturer + "\" \"" + strings.product + "\" serial \"" +
         strings.serial + "\"";
}

std::string InstrumentLine(const DeviceInfo& info, int index) {
  if (!info.configured) {
    return "instrument: no (list " + kvplat::usb::FormatUsbId(info.id) +
           " in KV_USB_IDS or the ids file to use it)";
  }
  if (!info.misfit.empty()) return "instrument: refused: " + info.misfit;
  return "instrument: yes, --usb " + std::to_string(index);
}

}  // namespace

int RunUsb(const Args& args, const Command&) {
  if (args.size() != 1 || args[0] != "scan") return Fail(EXIT_USAGE, "usage: kvscope usb scan");
  if (kvplat::usb::Context() == nullptr) return Fail(EXIT_FAILED, "libusb cannot start on this machine");
  std::vector<kvplat::usb::UsbId> ids = kvplat::usb::ConfiguredUsbIds();
  kvplat::usb::DeviceList list(ids);
  int index = 0, shown = 0;
  for (const DeviceInfo& info : list.devices()) {
    int instrument_index = info.configured ? index++ : -1;
    if (!info.configured && !kvplat::usb::HasVendorBulkPair(info.device)) continue;
    ++shown;
    std::printf("%s at %s (%s)\n  %s\n  endpoints:  %s\n  %s\n",
                kvplat::usb::FormatUsbId(info.id).c_str(), kvplat::usb::PortPath(info).c_str(),
                SpeedName(info.speed), StringsLine(info).c_str(), Endpoints(info).c_str(),
                InstrumentLine(info, instrument_index).c_str());
  }
  if (shown == 0) {
    std::printf("no USB device with a vendor-specific interface and bulk OUT and IN endpoints\n");
  }
  return EXIT_DONE;
}

std::string UsbOpenDiagnosis(uint32_t index) {
  std::vector<kvplat::usb::UsbId> ids = kvplat::usb::ConfiguredUsbIds();
  if (ids.empty()) return {};
  kvplat::usb::DeviceList list(ids);
  std::vector<const DeviceInfo*> instruments = list.Instruments();
  if (index >= instruments.size()) return {};
  const DeviceInfo& info = *instruments[index];
  std::string where = "; USB device " + kvplat::usb::FormatUsbId(info.id) + " at " +
                      kvplat::usb::PortPath(info);
  if (!info.misfit.empty()) return where + " is refused: " + info.misfit;
  int error = 0;
  std::string reason = kvplat::usb::ProbeInstrument(index, &error);
  if (error == LIBUSB_ERROR_ACCESS) return where + " is there but kvscope has " + PermissionAdvice();
  if (error != 0) return where + " does not open: " + reason;
  return {};
}

#else

#if defined(_WIN32)
// libusb is the Linux backend; on Windows the instrument's driver owns the device.
constexpr const char* NO_USB_SCAN =
    "usb scan is not available on Windows: it reads the USB bus through libusb, which "
    "the Windows build does not use (the instrument's driver makes its link \\\\.\\q5102-N)";
#else
constexpr const char* NO_USB_SCAN = "this build has no USB support";
#endif

int RunUsb(const Args&, const Command&) { return Fail(EXIT_FAILED, NO_USB_SCAN); }

std::string UsbOpenDiagnosis(uint32_t) { return {}; }

#endif

}  // namespace kvscope
