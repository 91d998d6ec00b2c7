// Opening and closing an instrument, its identity and state, and the
// handle's errors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "hostio/hostio.h"
#include "libkvscope/instrument.h"

#include "libkvscope/address.h"
#include "libkvscope/mdns_browse.h"

namespace kvlayer {
namespace {

constexpr double DEFAULT_LOCK_WAIT_S = 2.0;
constexpr double DEFAULT_LAN_TIMEOUT_S = 1.0;
constexpr uint32_t DEFAULT_RETRIES = 2;
constexpr double MAX_WAIT_S = 3600.0;
constexpr double DEFAULT_BROWSE_S = 3.0;  // kv_list_network with a browse time of 0
constexpr double MAX_BROWSE_S = 60.0;

const char* const STATUS_TEXTS[] = {
    "success",
    "a bad argument (a null pointer, a bad address or an unknown name)",
    "a value outside what the instrument can do",
    "no instrument at the address",
    "another program is using the instrument",
    "the instrument stopped answering",
    "the instrument did not take a command",
    "no answer in time: no trigger came, a record never finished, or the instrument did not answer",
    "what was read is inconsistent",
    "not enough memory",
    "a file could not be read or written",
    "not available over this link",
    "the call was aborted",
    "the buffer is too small",
    "the served instrument answered something that is not its protocol",
    "no signal was found on any input",
};

// The driver of each link, in kv_link order.
constexpr DriverOpen DRIVERS[] = {
    OpenUsbDriver,
    OpenLanDriver,
#if defined(KV_HAVE_TCP_DRIVER)
    OpenTcpDriver,
#endif
};

int OpenDriver(const std::string& text, const kv_open_options& o,
               std::unique_ptr<Driver>* driver, std::string* detail) {
  kv_address address{};
  if (!ParseAddress(text, &address, detail)) return KV_ERR_ARGUMENT;
  if (static_cast<size_t>(address.link) >= std::size(DRIVERS)) {
    *detail = "'" + Printable(text.c_str()) + "': this build has no tcp: driver";
    return KV_ERR_UNSUPPORTED;
  }
  DriverOptions options;
  options.lan_timeout_s = o.lan_timeout_s;
  return DRIVERS[address.link](address, options, driver, detail);
}

int CheckOptions(const kv_open_options& o, std::string* detail) {
  if (!(o.lock_wait_s >= 0 && o.lock_wait_s <= MAX_WAIT_S)) {
    *detail = "lock_wait_s must lie between 0 and 3600";
    return KV_ERR_RANGE;
  }
  if (!(o.lan_timeout_s >= 0 && o.lan_timeout_s <= MAX_WAIT_S)) {
    *detail = "lan_timeout_s must lie between 0 and 3600";
    return KV_ERR_RANGE;
  }
  return KV_OK;
}

thread_local std::string thread_error;

}  // namespace

int FailFree(int status, const std::string& detail) {
  thread_error = detail;
  return status;
}

int Fail(kv_instrument* instrument, int status, const std::string& detail) {
  std::string where = instrument->driver ? instrument->driver->address() + ": " : "";
  std::lock_guard<std::mutex> guard(instrument->error_mutex);
  instrument->last_error = where + detail;
  return status;
}

int ApplySteps(kv_instrument* instrument, const InstrumentSettings& steps,
               const kv_settings& chosen) {
  std::string detail;
  if (int status = instrument->driver->Apply(steps, &detail); status != KV_OK) {
    instrument->applied = false;
    return Fail(instrument, status, detail);
  }
  instrument->steps = steps;
  instrument->settings = chosen;
  instrument->applied = true;
  return KV_OK;
}

kv_record_info InfoOf(const kv_instrument* instrument, int streamed) {
  const kv::InstrumentProfile& p = instrument->profile;
  const InstrumentSettings& s = instrument->steps;
  kv_record_info info{};
  info.size = sizeof info;
  info.length = streamed ? 0 : s.length;
  info.channel_mask = s.channel_mask;
  info.sample_rate_hz = DeliveredRate(p, s, streamed);
  info.seconds_per_div = streamed ? instrument->settings.seconds_per_div
                                  : s.length / info.sample_rate_hz / p.divisions;
  for (int c = 0; c < CHANNELS; ++c) {
    info.volts_per_div[c] = instrument->settings.channel[c].volts_per_div;
    info.offset_v[c] = instrument->settings.channel[c].offset_v;
  }
  info.trigger_index = streamed ? 0 : std::ceil(static_cast<double>(s.length) * s.trigger_position * 0.01 - 1e-9);
  info.trigger_level_v = instrument->settings.trigger_level_v;
  info.trigger_source = s.trigger_source;
  info.trigger_edge = s.falling ? KV_EDGE_FALLING : KV_EDGE_RISING;
  info.streamed = streamed;
  int first = 0;
  while (first < CHANNELS - 1 && ((s.channel_mask >> first) & 1u) == 0) ++first;
  info.code_volts = info.volts_per_div[first] / p.codes_per_division;
  info.midscale_code = p.midscale_code;
  info.codes_per_div = p.codes_per_division;
  info.averages = streamed ? 1 : std::max<uint32_t>(instrument->settings.averages, 1);
  for (int c = 0; c < CHANNELS; ++c) {
    double factor = instrument->settings.probe[c];
    info.probe[c] = factor > 0 ? factor : 1;
  }
  return info;
}

// Writes '\n'-separated `addresses` into a caller's buffer, as kv_list() does.
int CopyList(const std::string& addresses, char* buffer, size_t size, size_t* needed) {
  if (needed != nullptr) *needed = addresses.size() + 1;
  if (buffer == nullptr || size < addresses.size() + 1) return KV_ERR_BUFFER;
  std::memcpy(buffer, addresses.c_str(), addresses.size() + 1);
  return KV_OK;
}

}  // namespace kvlayer

using kvlayer::Fail;
using kvlayer::FailFree;

extern "C" {

KVSCOPE_API const char* kv_strerror(int status) {
  if (status >= 0 && static_cast<size_t>(status) < std::size(kvlayer::STATUS_TEXTS)) {
    return kvlayer::STATUS_TEXTS[status];
  }
  return "an unknown status";
}

KVSCOPE_API const char* kv_version(void) { return KV_VERSION_STRING; }

KVSCOPE_API const char* kv_last_error(kv_instrument* instrument) {
  thread_local std::string copy;
  if (instrument == nullptr) return kvlayer::thread_error.c_str();
  std::lock_guard<std::mutex> guard(instrument->error_mutex);
  copy = instrument->last_error;
  return copy.c_str();
}

KVSCOPE_API void kv_open_options_init(kv_open_options* options) {
  if (options == nullptr) return;
  *options = kv_open_options{};
  options->size = sizeof *options;
  options->lock_wait_s = kvlayer::DEFAULT_LOCK_WAIT_S;
  options->lan_timeout_s = kvlayer::DEFAULT_LAN_TIMEOUT_S;
  options->retries = kvlayer::DEFAULT_RETRIES;
  options->profile_path = nullptr;
}

KVSCOPE_API int kv_open_with(const char* address, const kv_open_options* options,
                             kv_instrument** out) {
  if (address == nullptr || out == nullptr) {
    return FailFree(KV_ERR_ARGUMENT, "kv_open: the address or `out` is null");
  }
  kvplat::LinkCall call;  // one time-out ends the open
  auto instrument = std::make_unique<kv_instrument>();
  kv_open_options_init(&instrument->options);
  if (options != nullptr) {
    std::memcpy(&instrument->options, options,
                std::min<size_t>(options->size, sizeof instrument->options));
    instrument->options.size = sizeof instrument->options;
  }
  kv_instrument* h = instrument.get();
  std::string detail;
  if (int status = kvlayer::CheckOptions(h->options, &detail); status != KV_OK) {
    return FailFree(status, "kv_open: " + detail);
  }
  instrument->profile = kv::DefaultProfile();
  if (h->options.profile_path != nullptr) {
    std::string path = h->options.profile_path, text;
    kvhost::InputStatus read = kvhost::ReadInputFile(path, kv::MAX_PROFILE_FILE, "a profile file", &text, &detail);
    if (read != kvhost::InputStatus::OPENED) return FailFree(read == kvhost::InputStatus::SYSTEM ? KV_ERR_IO : KV_ERR_ARGUMENT, detail);
    if (!kv::ParseProfile(text, &h->profile, &detail)) return FailFree(KV_ERR_ARGUMENT, path + ": " + detail);
  }
  if (int status = kvlayer::OpenDriver(address, h->options, &h->driver, &detail);
      status != KV_OK) {
    return FailFree(status, detail);
  }
  std::string lock_name = h->driver->lock_name();
  if (!lock_name.empty()) {
    int status = KV_OK;
    h->lock = kvlayer::InstrumentLock::Acquire(lock_name, h->options.lock_wait_s, &status, &detail);
    if (!h->lock) return FailFree(status, h->driver->address() + ": " + detail);
  }
  // An instrument a program left in roll mode streams without records: bring it back.
  kvlayer::Acquisition state;
  int status = h->driver->State(&state, &detail);
  if (status == KV_OK && state == kvlayer::Acquisition::ROLLING) status = h->driver->LeaveRoll(&detail);
  if (status != KV_OK) return FailFree(status, h->driver->address() + ": " + detail);
  kv_settings defaults{};
  defaults.size = sizeof defaults;
  kv_settings_init(&defaults);
  kvlayer::ChooseSteps(h->profile, defaults, &h->steps, &h->settings, &detail);
  *out = instrument.release();
  return KV_OK;
}

KVSCOPE_API int kv_lock_reach(kv_instrument* instrument, const char* reach) {
  if (instrument == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  if (instrument->lock) instrument->lock->SetReach(reach != nullptr ? reach : "");
  return KV_OK;
}

KVSCOPE_API int kv_open(const char* address, kv_instrument** out) {
  return kv_open_with(address, nullptr, out);
}

KVSCOPE_API void kv_close(kv_instrument* instrument) {
  if (instrument == nullptr) return;
  {
    kvlayer::Operation operation(instrument);
    std::string detail;
    kvlayer::Acquisition state;
    // An instrument that stopped answering is not waited on again to close.
    if (!instrument->driver->Unanswered() && instrument->driver->State(&state, &detail) == KV_OK &&
        state == kvlayer::Acquisition::ROLLING) {
      instrument->driver->LeaveRoll(&detail);
    }
    instrument->driver.reset();
    instrument->lock.reset();
  }
  delete instrument;
}

KVSCOPE_API int kv_list(char* buffer, size_t size, size_t* needed) {
  std::string addresses;
  kvlayer::ListUsb(&addresses);
  return kvlayer::CopyList(addresses, buffer, size, needed);
}

KVSCOPE_API int kv_list_network(double browse_s, char* buffer, size_t size, size_t* needed) {
  if (!(browse_s >= 0 && browse_s <= kvlayer::MAX_BROWSE_S)) {
    return FailFree(KV_ERR_ARGUMENT, "kv_list_network: the browse time must be 0 to 60 s");
  }
  double wait_s = browse_s > 0 ? browse_s : kvlayer::DEFAULT_BROWSE_S;
  std::vector<std::string> found;
  std::string detail;
  if (int status = kvlayer::BrowseServedInstruments(static_cast<int>(wait_s * 1000), &found, &detail);
      status != KV_OK) {
    return FailFree(status, "kv_list_network: " + detail);
  }
  std::string addresses;
  for (const std::string& address : found) addresses += (addresses.empty() ? "" : "\n") + address;
  return kvlayer::CopyList(addresses, buffer, size, needed);
}

KVSCOPE_API int kv_get_info(kv_instrument* instrument, kv_info* out) {
  if (instrument == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  kvlayer::DriverInfo d;
  std::string detail;
  if (int status = instrument->driver->Info(&d, &detail); status != KV_OK) {
    return Fail(instrument, status, detail);
  }
  kv_info info{};
  info.size = sizeof info;
  std::snprintf(info.address, sizeof info.address, "%s", instrument->driver->address().c_str());
  std::snprintf(info.link, sizeof info.link, "%s", instrument->driver->caps().link);
  std::snprintf(info.serial, sizeof info.serial, "%s", d.serial.c_str());
  info.fpga_version = d.fpga_version;
  info.hardware_version = d.hardware_version;
  info.usb_module_version = d.usb_module_version;
  if (out->size == 0) out->size = sizeof *out;
  kvlayer::CopySized(out, info);
  return KV_OK;
}

KVSCOPE_API int kv_get_state(kv_instrument* instrument, int* state) {
  if (instrument == nullptr || state == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  kvlayer::Acquisition a;
  std::string detail;
  if (int status = instrument->driver->State(&a, &detail); status != KV_OK) {
    return Fail(instrument, status, detail);
  }
  constexpr int STATES[] = {KV_STATE_IDLE, KV_STATE_WAITING, KV_STATE_COMPLETE, KV_STATE_ROLL};
  *state = STATES[static_cast<int>(a)];
  return KV_OK;
}

}  // extern "C"
