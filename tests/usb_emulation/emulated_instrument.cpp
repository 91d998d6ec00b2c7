#include "tests/usb_emulation/emulated_instrument.h"

// clang-format off
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
// clang-format on
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/le_bytes.h"
#include "common/usb_setup.h"
#include "sim/simulator.h"
#include "tests/usb_emulation/testbed.h"

namespace kvtest::usbemu {
namespace {

constexpr int CONNECTION = 1;  // the one link the device model serves
constexpr uint8_t REQUEST_GET_DESCRIPTOR = 6;
constexpr uint8_t DESCRIPTOR_STRING = 3;
constexpr uint8_t TYPE_MASK = 0x60;
constexpr uint32_t CAPABILITIES = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr uint32_t WRITE_PIPE = 0, READ_PIPE = 1;

kvsim::SimOptions ParseSimArgs(const std::vector<std::string>& args) {
  kvsim::SimOptions options;
  std::string error;
  if (!kvsim::ParseOptions(args, &options, &error)) throw std::runtime_error(error);
  return options;
}

std::vector<uint8_t> PipeBytes(uint32_t pipe) {
  std::vector<uint8_t> bytes(4);
  kv::PutLE32(bytes.data(), pipe);
  return bytes;
}

std::string DevicePath(const Placement& at) {
  return "/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(at.bus) + "/" +
         std::to_string(at.bus) + "-" + std::to_string(at.port);
}

std::string Record(const DescriptorSpec& spec, const Placement& at, const std::string& syspath) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%03u/%03u", at.bus, at.devnum);
  char text[1024];
  std::snprintf(text, sizeof text,
                "P: %s\nN: bus/usb/%s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
                "E: BUSNUM=%03u\nE: DEVNUM=%03u\nE: DEVNAME=/dev/bus/usb/%s\n"
                "A: busnum=%u\nA: devnum=%u\nA: bConfigurationValue=1\nA: speed=%s\n"
                "A: idVendor=%04x\nA: idProduct=%04x\n",
                syspath.c_str(), numbers, at.bus, at.devnum, numbers, at.bus, at.devnum,
                spec.full_speed ? "12" : "480", spec.vendor, spec.product);
  return std::string(text) + "H: descriptors=" + Hex(Descriptors(spec)) + "\n";
}

}  // namespace

// One URB the program submitted, with its local copies.
struct EmulatedInstrument::Urb {
  UMockdevIoctlData* data = nullptr;    // the struct usbdevfs_urb, referenced
  UMockdevIoctlData* buffer = nullptr;  // its buffer
  int status = 0;
  int actual = 0;
  ~Urb() { umockdev_ioctl_data_unref(data); }
  usbdevfs_urb* urb() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
};

bool UnderUmockdev(std::string* why) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) return true;
  *why = "not running under umockdev-wrapper";
  return false;
}

EmulatedInstrument::EmulatedInstrument(const DescriptorSpec& descriptors,
                                       const Placement& placement,
                                       const std::vector<std::string>& sim_args)
    : descriptors_(descriptors),
      placement_(placement),
      options_(ParseSimArgs(sim_args)),
      instrument_(kvsim::ModelConfigOf(options_)),
      frontend_(std::make_unique<kvsim::UsbFrontend>(
          instrument_, kvsim::UsbOptions{"", options_.index, options_.faults})),
      link_(frontend_.get()) {
  PlugIn();
}

EmulatedInstrument::EmulatedInstrument(const DescriptorSpec& descriptors,
                                       const Placement& placement,
                                       kvplat::devlink::LinkHandler& link)
    : descriptors_(descriptors), placement_(placement), link_(&link) {
  PlugIn();
}

void EmulatedInstrument::PlugIn() {
  const Placement& placement = placement_;
  const DescriptorSpec& descriptors = descriptors_;
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%03u/%03u", placement.bus, placement.devnum);
  node_ = std::string("/dev/bus/usb/") + numbers;
  sysfs_path_ = "/sys" + DevicePath(placement);
  link_->OnOpen(CONNECTION);
  UMockdevTestbed* testbed = Testbed();
  handler_ = umockdev_ioctl_base_new();
  g_object_connect(handler_, "signal-after::handle-ioctl", G_CALLBACK(HandleIoctl), this, nullptr);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed, node_.c_str(), handler_, &error) ||
      !umockdev_testbed_add_from_string(testbed, Record(descriptors, placement, DevicePath(placement)).c_str(),
                                        &error)) {
    std::string message = error != nullptr ? error->message : "umockdev refused the device";
    g_clear_error(&error);
    g_object_unref(handler_);
    throw std::runtime_error(message);
  }
  umockdev_testbed_uevent(testbed, sysfs_path_.c_str(), "add");
}

EmulatedInstrument::~EmulatedInstrument() {
  Unplug();
  link_->OnClose(CONNECTION);
  UMockdevTestbed* testbed = Testbed();
  umockdev_testbed_uevent(testbed, sysfs_path_.c_str(), "remove");
  umockdev_testbed_remove_device(testbed, sysfs_path_.c_str());
  umockdev_testbed_detach_ioctl(testbed, node_.c_str(), nullptr);
  // A host that still holds the node gets no answers from this object again.
  g_signal_handlers_disconnect_by_data(handler_, this);
  g_object_unref(handler_);
  std::lock_guard lock(mutex_);
  waiting_.clear();
  finished_.clear();
}

std::string EmulatedInstrument::serial() const {
  return options_.serial.empty() ? kvsim::DefaultSerial(options_.index) : options_.serial;
}

void EmulatedInstrument::SetFault(uint8_t address, PipeFault fault, int after) {
  std::lock_guard lock(mutex_);
  faults_.push_back({address, fault, after});
}

void EmulatedInstrument::RefuseClaims(int count) {
  std::lock_guard lock(mutex_);
  busy_claims_ = count;
}

void EmulatedInstrument::Unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  for (auto& urb : waiting_) {
    urb->status = -ENODEV;
    finished_.push_back(std::move(urb));
  }
  waiting_.clear();
}

bool EmulatedInstrument::unplugged() const {
  std::lock_guard lock(mutex_);
  return unplugged_;
}

int EmulatedInstrument::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  return static_cast<EmulatedInstrument*>(self)->Handle(client) ? TRUE : FALSE;
}

bool EmulatedInstrument::Handle(UMockdevIoctlClient* client) {
  gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
      if (caps == nullptr) return false;
      *reinterpret_cast<uint32_t*>(caps->data) = CAPABILITIES;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: {
      std::unique_lock lock(mutex_);
      if (busy_claims_ != 0 && !unplugged_) {
        if (busy_claims_ > 0) --busy_claims_;
        lock.unlock();
        umockdev_ioctl_client_complete(client, -1, EBUSY);
        return true;
      }
      lock.unlock();
      bool gone = unplugged();
      umockdev_ioctl_client_complete(client, gone ? -1 : 0, gone ? ENODEV : 0);
      return true;
    }
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETINTERFACE: {
      bool gone = unplugged();
      umockdev_ioctl_client_complete(client, gone ? -1 : 0, gone ? ENODEV : 0);
      return true;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      return true;
    case USBDEVFS_SUBMITURB:
      return Submit(client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      return Reap(client);
    case USBDEVFS_DISCARDURB:
      return Discard(client);
    default:
      return false;
  }
}

PipeFault EmulatedInstrument::FaultFor(uint8_t address) {
  for (Fault& fault : faults_) {
    if (fault.address != address) continue;
    if (fault.after > 0) {
      --fault.after;
      return PipeFault::NONE;
    }
    return fault.fault;
  }
  return PipeFault::NONE;
}

bool EmulatedInstrument::Submit(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  auto urb = std::make_unique<Urb>();
  urb->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (urb->data == nullptr) return false;
  umockdev_ioctl_data_ref(urb->data);
  int length = urb->urb()->buffer_length;
  urb->buffer = umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(std::max(length, 0)), nullptr);
  if (urb->buffer == nullptr) return false;
  std::unique_lock lock(mutex_);
  if (unplugged_) {
    lock.unlock();
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  uint8_t address = urb->urb()->type == USBDEVFS_URB_TYPE_CONTROL ? 0 : urb->urb()->endpoint;
  switch (FaultFor(address)) {
    case PipeFault::NAK:
      waiting_.push_back(std::move(urb));
      break;
    case PipeFault::STALL:
      urb->status = -EPIPE;
      finished_.push_back(std::move(urb));
      break;
    case PipeFault::VANISH:
      lock.unlock();
      Unplug();
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return true;
    case PipeFault::NONE:
      lock.unlock();
      Answer(*urb);
      lock.lock();
      finished_.push_back(std::move(urb));
      break;
  }
  lock.unlock();
  umockdev_ioctl_client_complete(client, 0, 0);
  return true;
}

void EmulatedInstrument::Answer(Urb& urb) {
  bool ok = urb.urb()->type == USBDEVFS_URB_TYPE_CONTROL ? AnswerControl(urb) : AnswerBulk(urb);
  if (!ok) urb.status = -EPIPE;
}

bool EmulatedInstrument::AnswerControl(Urb& urb) {
  int length = urb.urb()->buffer_length;
  if (length < static_cast<int>(kv::SETUP_PACKET_SIZE)) return false;
  uint8_t* bytes = urb.buffer->data;
  kv::UsbSetup setup = kv::SetupFromPacket(bytes);
  uint8_t* stage = bytes + kv::SETUP_PACKET_SIZE;
  size_t room = std::min<size_t>(setup.length, static_cast<size_t>(length) - kv::SETUP_PACKET_SIZE);
  std::vector<uint8_t> reply;
  if ((setup.request_type & TYPE_MASK) == 0) {
    // Standard requests: only the string descriptors are read over the pipe.
    if (setup.request != REQUEST_GET_DESCRIPTOR || (setup.value >> 8) != DESCRIPTOR_STRING) {
      return false;
    }
    reply = StringDescriptor(static_cast<uint8_t>(setup.value & 0xFF), serial());
    if (reply.empty()) return false;
  } else {
    kvplat::devlink::Request request;
    request.code = kv::IOCTL_VENDOR_REQUEST;
    request.out_len = static_cast<uint32_t>(room);
    request.in.resize(kv::VENDOR_HEADER_SIZE);
    kv::VendorHeaderFromSetup(setup, request.in.data());
    if (!kv::SetupIsIn(setup)) request.out.assign(stage, stage + room);
    kvplat::devlink::Response response = link_->OnTransfer(CONNECTION, request);
    if (!response.ok) return false;
    if (!kv::SetupIsIn(setup)) {
      urb.actual = static_cast<int>(room);
      return true;
    }
    reply = std::move(response.data);
  }
  size_t size = std::min(reply.size(), room);
  std::memcpy(stage, reply.data(), size);
  urb.actual = static_cast<int>(size);
  return true;
}

bool EmulatedInstrument::AnswerBulk(Urb& urb) {
  std::vector<uint8_t> addresses = EndpointAddresses(descriptors_.layout);
  uint8_t endpoint = urb.urb()->endpoint;
  bool in = (endpoint & 0x80) != 0;
  auto pipe = static_cast<uint32_t>(
      std::find(addresses.begin(), addresses.end(), endpoint) - addresses.begin());
  auto length = static_cast<uint32_t>(std::max(urb.urb()->buffer_length, 0));
  // The model numbers its pipes as the instrument does: writes 0, reads 1.
  kvplat::devlink::Request request;
  request.code = in ? kv::IOCTL_BULK_READ : kv::IOCTL_BULK_WRITE;
  request.in = PipeBytes(pipe >= addresses.size() ? UINT32_MAX : in ? READ_PIPE : WRITE_PIPE);
  request.out_len = length;
  if (!in) request.out.assign(urb.buffer->data, urb.buffer->data + length);
  kvplat::devlink::Response response = link_->OnTransfer(CONNECTION, request);
  if (!response.ok) return false;
  if (!in) {
    urb.actual = static_cast<int>(length);
    return true;
  }
  size_t size = std::min<size_t>(response.data.size(), length);
  std::memcpy(urb.buffer->data, response.data.data(), size);
  urb.actual = static_cast<int>(size);
  return true;
}

bool EmulatedInstrument::Reap(UMockdevIoctlClient* client) {
  std::unique_ptr<Urb> urb;
  {
    std::lock_guard lock(mutex_);
    if (!finished_.empty()) {
      urb = std::move(finished_.front());
      finished_.erase(finished_.begin());
    }
  }
  if (urb == nullptr) {
    umockdev_ioctl_client_complete(client, -1, unplugged() ? ENODEV : EAGAIN);
    return true;
  }
  urb->urb()->status = urb->status;
  urb->urb()->actual_length = urb->status == 0 ? urb->actual : 0;
  UMockdevIoctlData* out =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
  if (out == nullptr) return false;
  umockdev_ioctl_data_set_ptr(out, 0, urb->data);
  umockdev_ioctl_client_complete(client, 0, 0);
  return true;
}

bool EmulatedInstrument::Discard(UMockdevIoctlClient* client) {
  // The argument is the URB's address in the program.
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  gulong address = 0;
  std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, arg->data_len));
  std::lock_guard lock(mutex_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if ((*it)->data->client_addr != address) continue;
    (*it)->status = -ENOENT;
    finished_.push_back(std::move(*it));
    waiting_.erase(it);
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
  return true;
}

}  // namespace kvtest::usbemu
