#include "platform/usb_bus.h"

#include <algorithm>
#include <mutex>

namespace kvplat::usb {
namespace {

constexpr int MAX_PORT_DEPTH = 8;
constexpr uint8_t VENDOR_CLASS = LIBUSB_CLASS_VENDOR_SPEC;
constexpr uint32_t WRITE_PIPE = 0;
constexpr uint32_t READ_PIPE = 1;

// Owns the context; the static instance ends it when the program or library unloads.
struct ContextOwner {
  libusb_context* context = nullptr;
  std::once_flag once;
  ~ContextOwner() {
    if (context != nullptr) libusb_exit(context);
  }
};

ContextOwner& Owner() {
  static ContextOwner owner;
  return owner;
}

std::string Misfit(const DeviceInfo& info, bool has_interface) {
  if (!has_interface) return "it has no active configuration with an interface 0";
  if (info.interface_class != VENDOR_CLASS) return "interface 0 is not vendor-specific";
  auto fits = [&](uint32_t pipe, bool in) {
    return info.endpoints.size() > pipe && info.endpoints[pipe].is_bulk() &&
           info.endpoints[pipe].is_in() == in;
  };
  if (!fits(WRITE_PIPE, false)) return "its first endpoint (pipe 0) is not bulk OUT";
  if (!fits(READ_PIPE, true)) return "its second endpoint (pipe 1) is not bulk IN";
  return {};
}

// Interface 0, setting 0 of the active configuration.
void ReadInterface(DeviceInfo* info) {
  libusb_config_descriptor* config = nullptr;
  bool has_interface = false;
  if (libusb_get_active_config_descriptor(info->device, &config) == 0) {
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      has_interface = true;
      const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
      info->interface_class = setting.bInterfaceClass;
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = setting.endpoint[e];
        info->endpoints.push_back({ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize});
      }
    }
    libusb_free_config_descriptor(config);
  }
  info->misfit = Misfit(*info, has_interface);
}

std::string ReadString(libusb_device_handle* handle, uint8_t index) {
  if (index == 0) return {};
  unsigned char text[256];
  int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  return n > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n)) : "";
}

}  // namespace

std::string PortPath(const DeviceInfo& info) {
  std::string path = std::to_string(info.bus) + "-";
  for (size_t i = 0; i < info.ports.size(); ++i) {
    if (i > 0) path += '.';
    path += std::to_string(info.ports[i]);
  }
  if (info.ports.empty()) path += '0';
  return path;
}

bool ComesBefore(const DeviceInfo& a, const DeviceInfo& b) {
  if (a.bus != b.bus) return a.bus < b.bus;
  return a.ports < b.ports;
}

libusb_context* Context() {
  ContextOwner& owner = Owner();
  std::call_once(owner.once, [&] {
    if (libusb_init(&owner.context) != 0) owner.context = nullptr;
  });
  return owner.context;
}

DeviceList::DeviceList(const std::vector<UsbId>& ids) {
  libusb_context* context = Context();
  if (context == nullptr) return;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
    DeviceInfo info;
    info.device = libusb_ref_device(list[i]);
    info.id = {descriptor.idVendor, descriptor.idProduct};
    info.bus = libusb_get_bus_number(list[i]);
    uint8_t ports[MAX_PORT_DEPTH];
    int depth = libusb_get_port_numbers(list[i], ports, MAX_PORT_DEPTH);
    if (depth > 0) info.ports.assign(ports, ports + depth);
    info.speed = libusb_get_device_speed(list[i]);
    info.configured = std::find(ids.begin(), ids.end(), info.id) != ids.end();
    ReadInterface(&info);
    devices_.push_back(std::move(info));
  }
  if (list != nullptr) libusb_free_device_list(list, 1);
  std::sort(devices_.begin(), devices_.end(), ComesBefore);
}

DeviceList::~DeviceList() {
  for (DeviceInfo& info : devices_) libusb_unref_device(info.device);
}

std::vector<const DeviceInfo*> DeviceList::Instruments() const {
  std::vector<const DeviceInfo*> instruments;
  for (const DeviceInfo& info : devices_) {
    if (info.configured) instruments.push_back(&info);
  }
  return instruments;
}

bool HasVendorBulkPair(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return false;
  bool found = false;
  for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
    for (int s = 0; s < config->interface[i].num_altsetting && !found; ++s) {
      const libusb_interface_descriptor& setting = config->interface[i].altsetting[s];
      if (setting.bInterfaceClass != VENDOR_CLASS) continue;
      bool out = false, in = false;
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        Endpoint ep{setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes, 0};
        if (ep.is_bulk()) (ep.is_in() ? in : out) = true;
      }
      found = in && out;
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

DeviceStrings ReadStrings(libusb_device* device) {
  DeviceStrings strings;
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return strings;
  libusb_device_handle* handle = nullptr;
  strings.open_error = libusb_open(device, &handle);
  if (strings.open_error != 0) return strings;
  strings.manufacturer = ReadString(handle, descriptor.iManufacturer);
  strings.product = ReadString(handle, descriptor.iProduct);
  strings.serial = ReadString(handle, descriptor.iSerialNumber);
  libusb_close(handle);
  return strings;
}

}  // namespace kvplat::usb
