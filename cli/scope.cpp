#include "cli/scope.h"

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "cli/portable.h"

namespace kvscope {
namespace {

constexpr uint32_t LAN_SLOT = 0;
constexpr uint64_t MAX_USB_INDEX = 31;

bool ResolveIPv4(const std::string& host, std::string* dotted) {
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

}  // namespace

const OptionSpec USB_OPTION = {"usb", "N", "USB instrument index 0-31 (default 0)"};
const OptionSpec LAN_OPTION = {"lan", "HOST:PORT", "reach the instrument over UDP instead"};

std::string Target::Describe() const {
  return lan ? "LAN " + host + ":" + std::to_string(port) : "USB " + std::to_string(usb_index);
}

bool ParseTarget(const Options& options, Target* target, std::string* why) {
  if (options.Has("lan") && options.Has("usb")) {
    *why = "give either --usb or --lan, not both";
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

std::unique_ptr<Scope> Scope::Open(const Target& target, std::string* why) {
  if (!target.lan) {
    if (dsoKVDeviceConnect(target.usb_index) == 0) {
      *why = "no instrument at " + target.Describe() + USB_LINK_HINT;
      return nullptr;
    }
    return std::unique_ptr<Scope>(new Scope(UsbApi(), target.usb_index, target));
  }
  if (dsoLANInit(LAN_SLOT, target.host.c_str(), target.port) == 0) {
    *why = "cannot open a UDP socket for " + target.Describe();
    return nullptr;
  }
  std::unique_ptr<Scope> scope(new Scope(LanApi(), LAN_SLOT, target));
  // UDP has no connection: the instrument is there when it answers a query.
  uint32_t first = 0, second = 0, third = 0;
  uint16_t port = 0;
  uint8_t mac[6] = {};
  if (dsoLANModeGetIPAddr(LAN_SLOT, &first, &second, &third, &port, mac) == 0) {
    *why = "no answer from " + target.Describe();
    return nullptr;
  }
  return scope;
}

Scope::~Scope() {
  if (target_.lan) dsoLANClose(index_);
}

}  // namespace kvscope
