#include "cli/scope.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

#include <chrono>
#include <thread>

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "cli/cmd_usb.h"
#include "cli/host.h"

namespace kvscope {
namespace {

constexpr uint32_t LAN_SLOT = 0;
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

std::string NoUsbInstrument(const Target& target) {
  return "no instrument at " + target.Describe() + UsbLinkAdvice(target.usb_index) +
         UsbOpenDiagnosis(target.usb_index);
}

}  // namespace

const OptionSpec USB_OPTION = {"usb", "N", "USB instrument index 0-31 (default 0)"};
const OptionSpec LAN_OPTION = {"lan", "HOST:PORT", "reach the instrument over UDP instead"};
const OptionSpec TIMEOUT_OPTION = {"timeout", "SECONDS",
                                   "LAN: how long to keep asking for a lost reply (default 1)"};

std::string Target::Describe() const {
  return lan ? "LAN " + host + ":" + std::to_string(port) : "USB " + std::to_string(usb_index);
}

std::string Target::LockName() const {
  return lan ? "lan-" + host + "-" + std::to_string(port) : "usb-" + std::to_string(usb_index);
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

std::unique_ptr<Scope> Scope::Open(const Target& target, std::string* why) {
  bool busy = false;
  auto lock = InstrumentLock::Acquire(target.LockName(), LOCK_WAIT_SECONDS, &busy, why);
  if (!lock) {
    *why = (busy ? "the instrument at " + target.Describe() + " is busy: "
                 : "cannot lock the instrument at " + target.Describe() + ": ") + *why;
    return nullptr;
  }
  std::unique_ptr<Scope> scope;
  if (!target.lan) {
    if (dsoKVDeviceConnect(target.usb_index) == 0) {
      *why = NoUsbInstrument(target);
      return nullptr;
    }
    scope.reset(new Scope(UsbApi(), target.usb_index, target));
  } else {
    if (dsoLANInit(LAN_SLOT, target.host.c_str(), target.port) == 0) {
      *why = "cannot open a UDP socket for " + target.Describe();
      return nullptr;
    }
    scope.reset(new Scope(LanApi(), LAN_SLOT, target));
    // UDP has no connection: the instrument is there when it answers a query.
    uint32_t first = 0, second = 0, third = 0;
    uint16_t port = 0;
    uint8_t mac[6] = {};
    if (!scope->Ask([&] {
          return dsoLANModeGetIPAddr(LAN_SLOT, &first, &second, &third, &port, mac) != 0;
        })) {
      *why = "no answer from " + target.Describe();
      return nullptr;
    }
  }
  scope->lock_ = std::move(lock);
  return scope;
}

Scope::~Scope() {
  if (target_.lan) dsoLANClose(index_);
}

bool Scope::Ask(const std::function<bool()>& query) const {
  if (!target_.lan) return query();
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(target_.timeout));
  do {
    if (query()) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace kvscope
