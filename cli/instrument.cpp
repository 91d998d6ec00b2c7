#include "cli/instrument.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

#include "cli/cmd_usb.h"
#include "cli/commands.h"
#include "cli/host.h"

namespace kvscope {
namespace {

constexpr uint64_t MAX_USB_INDEX = 31;
constexpr double LOCK_WAIT_SECONDS = 2.0;
constexpr double MAX_TIMEOUT_SECONDS = 3600.0;

bool ResolveIPv4(const std::string& host, std::string* dotted) {
  if (!StartNetwork()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  char text[INET_ADDRSTRLEN];
  auto* address = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  if (ok) *dotted = text;
  return ok;
}

std::string Detail(kv_instrument* handle) {
  const char* detail = kv_last_error(handle);
  return detail != nullptr && *detail != '\0' ? std::string(" (") + detail + ")" : "";
}

// What a user is told when kv_open fails, by status and link.
std::string OpenFailure(const Target& target, int status, const std::string& detail) {
  std::string where = target.Describe();
  switch (status) {
    case KV_ERR_BUSY:
      return "the instrument at " + where + " is busy: another program is using it" + detail;
    case KV_ERR_NOT_FOUND:
      if (!target.lan) {
        return "no instrument at " + where + UsbLinkAdvice(target.usb_index) +
               UsbOpenDiagnosis(target.usb_index);
      }
      return "no answer from " + where + detail;
    case KV_ERR_GONE:
    case KV_ERR_TIMEOUT:
      return "no answer from " + where + detail;
    default:
      return "cannot open the instrument at " + where + ": " + kv_strerror(status) + detail;
  }
}

}  // namespace

const OptionSpec USB_OPTION = {"usb", "N", "USB instrument index 0-31 (default 0)"};
const OptionSpec LAN_OPTION = {"lan", "HOST:PORT", "reach the instrument over UDP instead"};
const OptionSpec TIMEOUT_OPTION = {"timeout", "SECONDS",
                                   "LAN: how long to keep asking for a lost reply (default 1)"};

std::string Target::Describe() const {
  return lan ? "LAN " + host + ":" + std::to_string(port) : "USB " + std::to_string(usb_index);
}

std::string Target::Address() const {
  return lan ? "lan:" + host + ":" + std::to_string(port) : "usb:" + std::to_string(usb_index);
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
    std::string host;
    if (!ParseHostPort(options.Text("lan"), &host, &target->port)) {
      *why = "--lan wants HOST:PORT, e.g. 127.0.0.1:5000";
      return false;
    }
    if (!ResolveIPv4(host, &target->host)) {
      *why = "cannot resolve '" + host + "' to an IPv4 address";
      return false;
    }
    target->lan = true;
    return true;
  }
  uint64_t index = 0;
  if (!options.Unsigned("usb", 0, MAX_USB_INDEX, &index, why)) return false;
  target->usb_index = static_cast<uint32_t>(index);
  return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      Options* options, Target* target, std::string* why) {
  return options->Parse(args, specs, why) && ParseTarget(*options, target, why);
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
    *why = OpenFailure(target, status, Detail(nullptr));
    *exit_status = ExitStatusOf(status);
    return nullptr;
  }
  return std::unique_ptr<Instrument>(new Instrument(handle, target));
}

Instrument::~Instrument() { kv_close(handle_); }

std::string Instrument::Failure(int status, const std::string& what) const {
  return what + " failed: " + kv_strerror(status) + Detail(handle_);
}

int ExitStatusOf(int status) {
  return status == KV_ERR_RANGE || status == KV_ERR_ARGUMENT ? EXIT_USAGE : EXIT_FAILED;
}

}  // namespace kvscope
