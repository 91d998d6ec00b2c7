#include "platform/usb_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "common/usb_setup.h"
#include "platform/link_backend.h"
#include "platform/link_call.h"
#include "platform/usb_bulk_read.h"
#include "platform/usb_bus.h"

namespace kvplat::usb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view LINK_PREFIX = "\\\\.\\q5102-";
constexpr DWORD PIPE_SIZE = 4;
constexpr int INTERFACE = 0;
constexpr unsigned MAX_INDEX = 255;
constexpr auto CLAIM_WAIT = std::chrono::milliseconds(IDLE_RELEASE_MS * 2);
constexpr auto CLAIM_RETRY = std::chrono::milliseconds(20);

// One opened instrument, shared by every handle on it.
struct Instrument {
  libusb_device* device = nullptr;  // referenced
  libusb_device_handle* handle = nullptr;
  std::vector<Endpoint> endpoints;
  int users = 0;
  std::atomic<bool> gone{false};  // the device vanished; no new handle may use it
  Clock::time_point idle_since;
};

struct UsbLinkObject : HandleObject {
  std::shared_ptr<Instrument> instrument;
  // Read once per open: the environment lookup would cost more than the
  // rest of this layer on every block of a readout.
  unsigned timeout_ms = DEFAULT_TIMEOUT_MS;
  std::string name;  // "\\.\q5102-N", the key of its time-out mark
  ~UsbLinkObject() override;
};

// The process-wide state: the cached instrument list and the open instruments.
class Registry {
 public:
  // The context is made first so that it outlives the registry at exit.
  Registry();
  ~Registry();
  std::shared_ptr<Instrument> Acquire(unsigned index, int* error);
  void Release(const std::shared_ptr<Instrument>& instrument);
  void MarkGone(const std::shared_ptr<Instrument>& instrument);
  void CloseIdleAll() {
    std::lock_guard lock(mutex_);
    CloseIdle(true);
  }

 private:
  void CloseIdle(bool all_idle);
  struct Found {
    libusb_device* device;
    std::vector<Endpoint> endpoints;
    bool fits;  // pipe 0 bulk OUT, pipe 1 bulk IN on a vendor interface
  };
  bool Lookup(unsigned index, Found* found);
  void Refresh();
  void StartReaper();
  void Reap();
  static void Close(Instrument& instrument);

  static int OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* self);

  std::mutex mutex_;
  std::condition_variable wake_;
  void TakeDepartures();
  void HandlePendingEvents();

  std::atomic<bool> changed_{false};  // a device came or went since the last listing
  std::mutex left_mutex_;             // guards left_ only; taken inside libusb's events
  std::vector<libusb_device*> left_;  // devices reported gone, not yet marked
  libusb_hotplug_callback_handle hotplug_ = 0;
  bool has_hotplug_ = false;
  std::vector<Found> listed_;  // configured instruments, device referenced
  Clock::time_point listed_at_;
  bool listed_valid_ = false;
  std::vector<std::shared_ptr<Instrument>> open_;
  std::thread reaper_;
  bool reaper_running_ = false;
  bool stopping_ = false;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

UsbLinkObject::~UsbLinkObject() { TheRegistry().Release(instrument); }

Registry::Registry() {
  libusb_context* context = Context();
  if (context == nullptr || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return;
  has_hotplug_ = libusb_hotplug_register_callback(
                     context,
                     static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                       LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                     static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY,
                     LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug, this,
                     &hotplug_) == LIBUSB_SUCCESS;
}

// Runs inside libusb's event handling, perhaps with mutex_ held: only notes.
int Registry::OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                        void* self) {
  auto* registry = static_cast<Registry*>(self);
  if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) {
    std::lock_guard lock(registry->left_mutex_);
    registry->left_.push_back(device);
  }
  registry->changed_ = true;
  return 0;
}

// Delivers hotplug notices that are waiting, without blocking.
void Registry::HandlePendingEvents() {
  if (!has_hotplug_) return;
  timeval now{0, 0};
  libusb_handle_events_timeout_completed(Context(), &now, nullptr);
}

// With mutex_ held: instruments whose device left are gone.
void Registry::TakeDepartures() {
  std::vector<libusb_device*> left;
  {
    std::lock_guard lock(left_mutex_);
    left.swap(left_);
  }
  for (libusb_device* device : left) {
    for (auto& instrument : open_) {
      if (instrument->device == device) instrument->gone = true;
    }
  }
}

Registry::~Registry() {
  if (has_hotplug_) libusb_hotplug_deregister_callback(Context(), hotplug_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (reaper_.joinable()) reaper_.join();
  for (auto& instrument : open_) Close(*instrument);
  for (Found& found : listed_) libusb_unref_device(found.device);
}

void Registry::Refresh() {
  for (Found& found : listed_) libusb_unref_device(found.device);
  listed_.clear();
  std::vector<UsbId> ids = ConfiguredUsbIds();
  if (!ids.empty()) {
    DeviceList list(ids);
    for (const DeviceInfo* info : list.Instruments()) {
      listed_.push_back({libusb_ref_device(info->device), info->endpoints, info->misfit.empty()});
    }
  }
  listed_at_ = Clock::now();
  listed_valid_ = true;
}

bool Registry::Lookup(unsigned index, Found* found) {
  HandlePendingEvents();
  TakeDepartures();
  if (!listed_valid_ || changed_.exchange(false) ||
      Clock::now() - listed_at_ > std::chrono::milliseconds(ENUMERATION_CACHE_MS)) {
    Refresh();
  }
  if (index >= listed_.size()) return false;
  *found = listed_[index];
  return true;
}

// Claims interface 0. Another copy of this platform in the process (the
// layer beside KVHardDll) may still hold an idle claim, which it lets go of
// within IDLE_RELEASE_MS: a busy interface is asked for again until then.
int ClaimInterface(libusb_device_handle* handle) {
  auto deadline = Clock::now() + CLAIM_WAIT;
  int error = libusb_claim_interface(handle, INTERFACE);
  while (error == LIBUSB_ERROR_BUSY && Clock::now() < deadline) {
    std::this_thread::sleep_for(CLAIM_RETRY);
    error = libusb_claim_interface(handle, INTERFACE);
  }
  return error;
}

std::shared_ptr<Instrument> Registry::Acquire(unsigned index, int* error) {
  std::lock_guard lock(mutex_);
  *error = LIBUSB_ERROR_NOT_FOUND;
  Found found{};
  if (!Lookup(index, &found)) return nullptr;
  // A listed device whose pipes do not fit keeps its index but never opens.
  *error = LIBUSB_ERROR_NOT_SUPPORTED;
  if (!found.fits) return nullptr;
  for (auto& instrument : open_) {
    if (instrument->device != found.device) continue;
    if (instrument->gone) {
      *error = LIBUSB_ERROR_NO_DEVICE;
      return nullptr;
    }
    ++instrument->users;
    *error = 0;
    return instrument;
  }
  libusb_device_handle* handle = nullptr;
  *error = libusb_open(found.device, &handle);
  if (*error != 0) return nullptr;
  libusb_set_auto_detach_kernel_driver(handle, 1);
  *error = ClaimInterface(handle);
  if (*error != 0) {
    libusb_close(handle);
    if (*error == LIBUSB_ERROR_NO_DEVICE) listed_valid_ = false;
    return nullptr;
  }
  auto instrument = std::make_shared<Instrument>();
  instrument->device = libusb_ref_device(found.device);
  instrument->handle = handle;
  instrument->endpoints = found.endpoints;
  instrument->users = 1;
  open_.push_back(instrument);
  StartReaper();
  return instrument;
}

void Registry::Release(const std::shared_ptr<Instrument>& instrument) {
  std::lock_guard lock(mutex_);
  if (--instrument->users == 0) instrument->idle_since = Clock::now();
  if (instrument->users == 0 && instrument->gone) CloseIdle(false);
}

void Registry::MarkGone(const std::shared_ptr<Instrument>& instrument) {
  std::lock_guard lock(mutex_);
  instrument->gone = true;
  listed_valid_ = false;
}

void Registry::Close(Instrument& instrument) {
  if (instrument.handle != nullptr) {
    libusb_release_interface(instrument.handle, INTERFACE);
    libusb_close(instrument.handle);
    instrument.handle = nullptr;
  }
  if (instrument.device != nullptr) libusb_unref_device(instrument.device);
  instrument.device = nullptr;
}

// With the lock held: closes unused instruments that are gone or, with
// `all_idle`, unused at all, else idle for IDLE_RELEASE_MS.
void Registry::CloseIdle(bool all_idle) {
  auto deadline = Clock::now() - std::chrono::milliseconds(IDLE_RELEASE_MS);
  for (size_t i = 0; i < open_.size();) {
    Instrument& instrument = *open_[i];
    bool release = instrument.users == 0 &&
                   (all_idle || instrument.gone || instrument.idle_since <= deadline);
    if (release) {
      Close(instrument);
      open_.erase(open_.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void Registry::StartReaper() {
  if (reaper_running_) return;
  if (reaper_.joinable()) reaper_.join();  // a reaper that has finished
  reaper_running_ = true;
  reaper_ = std::thread([this] { Reap(); });
}

// Closes idle instruments until none is open, then ends.
void Registry::Reap() {
  std::unique_lock lock(mutex_);
  while (!stopping_ && !open_.empty()) {
    wake_.wait_for(lock, std::chrono::milliseconds(IDLE_RELEASE_MS / 2));
    if (stopping_) break;
    // Departures noticed by an opener or a transfer; the reaper makes no
    // device calls of its own beside closing.
    TakeDepartures();
    CloseIdle(false);
  }
  reaper_running_ = false;
}

bool ParseIndex(const char* name, unsigned* index) {
  std::string_view text(name);
  if (text.substr(0, LINK_PREFIX.size()) != LINK_PREFIX) return false;
  text.remove_prefix(LINK_PREFIX.size());
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  *index = value;
  return value <= MAX_INDEX;
}

HANDLE OpenUsbLink(const char* name) {
  unsigned index = 0;
  if (!ParseIndex(name, &index) || LinkCallTimedOut(name)) return INVALID_HANDLE_VALUE;
  int error = 0;
  std::shared_ptr<Instrument> instrument = TheRegistry().Acquire(index, &error);
  if (instrument == nullptr) return INVALID_HANDLE_VALUE;
  auto* link = new (std::nothrow) UsbLinkObject;
  if (link == nullptr) {
    TheRegistry().Release(instrument);
    return INVALID_HANDLE_VALUE;
  }
  link->instrument = std::move(instrument);
  link->timeout_ms = TransferTimeoutMs();
  link->name = name;
  return static_cast<HandleObject*>(link);
}

bool IsUsbLink(HandleObject* object) { return dynamic_cast<UsbLinkObject*>(object) != nullptr; }

// The endpoint of pipe `pipe` when it exists and moves data the wanted way.
bool PipeEndpoint(const Instrument& instrument, const void* in, DWORD in_size, bool want_in,
                  const Endpoint** endpoint) {
  if (in_size != PIPE_SIZE) return false;
  uint32_t pipe = kv::GetLE32(static_cast<const uint8_t*>(in));
  if (pipe >= instrument.endpoints.size()) return false;
  *endpoint = &instrument.endpoints[pipe];
  return (*endpoint)->is_in() == want_in;
}

int Control(Instrument& instrument, unsigned timeout_ms, const void* in, DWORD in_size, void* out,
            DWORD out_size, DWORD* moved) {
  kv::UsbSetup setup;
  if (in_size != kv::VENDOR_HEADER_SIZE ||
      !kv::SetupFromVendorHeader(static_cast<const uint8_t*>(in), out_size, &setup)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  int n = libusb_control_transfer(instrument.handle, setup.request_type, setup.request,
                                  setup.value, setup.index, static_cast<unsigned char*>(out),
                                  setup.length, timeout_ms);
  if (n < 0) return n;
  *moved = static_cast<DWORD>(n);
  return 0;
}

int Bulk(Instrument& instrument, unsigned timeout_ms, bool read, const void* in, DWORD in_size,
         void* out, DWORD out_size, DWORD* moved) {
  const Endpoint* endpoint = nullptr;
  if (!PipeEndpoint(instrument, in, in_size, read, &endpoint) || out_size > INT32_MAX) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  int transferred = 0;
  int result = 0;
  if (read && out_size > BULK_PIECE) {
    uint32_t moved_in_flight = 0;
    result = ReadInFlight(Context(), instrument.handle, endpoint->address,
                          static_cast<uint8_t*>(out), out_size, timeout_ms, &moved_in_flight);
    transferred = static_cast<int>(moved_in_flight);
  } else {
    result = libusb_bulk_transfer(instrument.handle, endpoint->address,
                                  static_cast<unsigned char*>(out), static_cast<int>(out_size),
                                  &transferred, timeout_ms);
  }
  // A stalled pipe is cleared so the next transfer can run; this one failed.
  if (result == LIBUSB_ERROR_PIPE) libusb_clear_halt(instrument.handle, endpoint->address);
  if (result != 0) return result;
  *moved = static_cast<DWORD>(transferred);
  return 0;
}

BOOL UsbLinkTransfer(HANDLE device, DWORD code, void* in, DWORD in_size, void* out,
                     DWORD out_size, DWORD* returned) {
  auto* link = dynamic_cast<UsbLinkObject*>(static_cast<HandleObject*>(device));
  if (link == nullptr || (in_size > 0 && in == nullptr) || (out_size > 0 && out == nullptr)) {
    return 0;
  }
  Instrument& instrument = *link->instrument;
  if (instrument.gone || LinkCallTimedOut(link->name)) return 0;
  DWORD moved = 0;
  int result = LIBUSB_ERROR_NOT_SUPPORTED;
  if (code == kv::IOCTL_VENDOR_REQUEST) {
    result = Control(instrument, link->timeout_ms, in, in_size, out, out_size, &moved);
  } else if (code == kv::IOCTL_BULK_WRITE || code == kv::IOCTL_BULK_READ) {
    result = Bulk(instrument, link->timeout_ms, code == kv::IOCTL_BULK_READ, in, in_size, out,
                  out_size, &moved);
  }
  if (result == LIBUSB_ERROR_NO_DEVICE) TheRegistry().MarkGone(link->instrument);
  if (result == LIBUSB_ERROR_TIMEOUT) MarkLinkCallTimedOut(link->name);
  if (returned != nullptr) *returned = moved;
  return result == 0 ? 1 : 0;
}

}  // namespace

unsigned TransferTimeoutMs() {
  const char* setting = std::getenv("KV_USB_TIMEOUT_MS");
  if (setting == nullptr) return DEFAULT_TIMEOUT_MS;
  char* end = nullptr;
  unsigned long value = std::strtoul(setting, &end, 10);
  if (end == setting || *end != '\0' || value == 0 || value > UINT32_MAX) return DEFAULT_TIMEOUT_MS;
  return static_cast<unsigned>(value);
}

std::string ProbeInstrument(unsigned index, int* error) {
  std::shared_ptr<Instrument> instrument = TheRegistry().Acquire(index, error);
  if (instrument != nullptr) TheRegistry().Release(instrument);
  return *error == 0 ? "" : libusb_strerror(static_cast<libusb_error>(*error));
}

void ReleaseIdleHandles() { TheRegistry().CloseIdleAll(); }

}  // namespace kvplat::usb

namespace kvplat::link {
namespace {
const Backend USB = {usb::OpenUsbLink, usb::IsUsbLink, usb::UsbLinkTransfer};
}  // namespace
const Backend* const USB_BACKEND = &USB;
void ReleaseIdleInstruments() { usb::ReleaseIdleHandles(); }
}  // namespace kvplat::link
