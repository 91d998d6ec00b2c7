#include "cli/instrument.h"

#include "cli/cmd_usb.h"
#include "cli/commands.h"
#include "hostio/stop_signals.h"
#include "cli/host.h"

namespace kvscope {

std::string WithoutAddress(std::string detail) {
  for (const char* scheme : {"usb:", "lan:", "tcp:"}) {
    size_t end = detail.find(": ");
    if (detail.rfind(scheme, 0) == 0 && end != std::string::npos) detail.erase(0, end + 2);
  }
  return detail;
}

namespace {

constexpr double LOCK_WAIT_SECONDS = 2.0;
constexpr double MAX_TIMEOUT_SECONDS = 3600.0;

// The layer's detail of the last failure on `handle` (null: of kv_open).
std::string LayerDetail(kv_instrument* handle) {
  const char* detail = kv_last_error(handle);
  return detail != nullptr ? detail : "";
}

std::string InParentheses(const std::string& detail) {
  return detail.empty() ? "" : " (" + detail + ")";
}

// What a user is told when kv_open fails, by status and link. Over the
// network the layer's detail says why nothing is there: the host name does
// not resolve, or nothing answers at the address.
std::string OpenFailure(const Target& target, int status, const std::string& detail) {
  std::string where = target.Describe();
  switch (status) {
    case KV_ERR_BUSY:
      // The layer names who holds it and, for a server, where to reach it.
      return "the instrument at " + where + " is busy: " +
             (detail.empty() ? "another program is using it" : WithoutAddress(detail));
    case KV_ERR_NOT_FOUND:
      if (target.Usb()) {
        return "no instrument at " + where + UsbLinkAdvice(target.address.usb_index) +
               UsbOpenDiagnosis(target.address.usb_index);
      }
      return "no instrument at " + where + (detail.empty() ? "" : ": " + detail);
    case KV_ERR_GONE:
    case KV_ERR_TIMEOUT:
      return "no answer from " + where + InParentheses(detail);
    default:
      return "cannot open the instrument at " + where + ": " + kv_strerror(status) +
             InParentheses(detail);
  }
}

}  // namespace

const OptionSpec USB_OPTION = {"usb", "N",
                               "USB instrument index 0-31 (default 0); or name the instrument as a word: usb:N, "
                               "lan:HOST:PORT, tcp:HOST:PORT (a served one)"};
const OptionSpec LAN_OPTION = {"lan", "HOST:PORT", "reach the instrument over UDP instead"};
const OptionSpec TIMEOUT_OPTION = {"timeout", "SECONDS",
                                   "LAN: how long to keep asking for a lost reply (default 1)"};

std::string Target::Describe() const {
  if (Usb()) return "USB " + std::to_string(address.usb_index);
  std::string where = Address().substr(4);  // after "lan:" or "tcp:"
  return (Tcp() ? "TCP " : "LAN ") + where.substr(0, where.find('/'));
}

std::string Target::Address() const {
  char text[KV_HOST_TEXT + 32] = {};
  return kv_address_format(&address, text, sizeof text, nullptr) == KV_OK ? text : "";
}

bool ParseTarget(const Options& options, Target* target, std::string* why) {
  if (options.Has("lan") && options.Has("usb")) {
    *why = "give either --usb or --lan, not both";
    return false;
  }
  if (!options.Real("timeout", &target->timeout, why)) return false;
  if (target->timeout < 0 || target->timeout > MAX_TIMEOUT_SECONDS) {
    *why = "--timeout must lie between 0 and 3600 seconds";
    return false;
  }
  if (options.Has("lan")) {
    const std::string address = "lan:" + options.Text("lan");
    if (address.find('/') != std::string::npos ||
        kv_address_parse(address.c_str(), &target->address) != KV_OK) {
      *why = "--lan wants HOST:PORT, e.g. 127.0.0.1:5000";
      return false;
    }
    return true;
  }
  uint64_t index = 0;
  if (!options.Unsigned("usb", 0, KV_MAX_USB_INDEX, &index, why)) return false;
  target->address.usb_index = static_cast<uint32_t>(index);
  return true;
}

bool ParseAddress(const std::string& word, Target* target, std::string* why) {
  if (kv_address_parse(word.c_str(), &target->address) == KV_OK) return true;
  *why = kv_last_error(nullptr);
  return false;
}

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      Options* options, Target* target, std::string* why) {
  if (!options->Parse(args, specs, why)) return false;
  std::string address;
  if (!options->TakeWord({"usb:", "lan:", "tcp:"}, &address)) return ParseTarget(*options, target, why);
  if (options->Has("usb") || options->Has("lan")) {
    *why = "name the instrument once: " + address + " or --usb/--lan, not both";
    return false;
  }
  return ParseTarget(*options, target, why) && ParseAddress(address, target, why);
}

std::unique_ptr<Instrument> Instrument::Open(const Target& target, const OpenSettings& settings,
                                             std::string* why, int* exit_status) {
  kv_open_options options{};
  kv_open_options_init(&options);
  options.lock_wait_s = LOCK_WAIT_SECONDS;
  options.lan_timeout_s = target.timeout;
  options.retries = settings.retries;
  options.profile_path = settings.profile_path.empty() ? nullptr : settings.profile_path.c_str();
  kv_instrument* handle = nullptr;
  int status = kv_open_with(target.Address().c_str(), &options, &handle);
  if (status != KV_OK) {
    *why = OpenFailure(target, status, LayerDetail(nullptr));
    *exit_status = ExitStatusOf(status);
    return nullptr;
  }
  return std::unique_ptr<Instrument>(new Instrument(handle, target));
}

Instrument::~Instrument() { kv_close(handle_); }

std::string Instrument::Failure(int status, const std::string& what) const {
  return what + " failed: " + kv_strerror(status) + InParentheses(LayerDetail(handle_));
}

int ExitStatusOf(int status) {
  return status == KV_ERR_RANGE || status == KV_ERR_ARGUMENT ? EXIT_USAGE : EXIT_FAILED;
}

void AbortOnStop(kv_instrument* instrument) {
  // Installed at the first call; a later one (refused: caught already) only
  // aims the hook at its instrument.
  std::string why;
  kvhost::CatchStopSignals(false, &why);
  kvhost::SetStopHook([](void* handle) { kv_abort(static_cast<kv_instrument*>(handle)); }, instrument);
}

}  // namespace kvscope
