// An opened instrument: the export table of its link plus its index. A LAN
// instrument occupies connection slot 0 while the Scope lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/options.h"
#include "cli/scope_api.h"

namespace kvscope {

struct Target {
  bool lan = false;
  uint32_t usb_index = 0;
  std::string host;  // LAN: dotted IPv4 address
  uint16_t port = 0;

  std::string Describe() const;
};

// The options every instrument command takes.
extern const OptionSpec USB_OPTION;
extern const OptionSpec LAN_OPTION;

// --usb N (default 0) or --lan HOST:PORT; a host name is resolved to IPv4.
bool ParseTarget(const Options& options, Target* target, std::string* why);

class Scope {
 public:
  // Opens the instrument; null with *why when it cannot be reached.
  static std::unique_ptr<Scope> Open(const Target& target, std::string* why);
  ~Scope();

  const ScopeApi& api() const { return api_; }
  uint32_t index() const { return index_; }
  const Target& target() const { return target_; }
  bool lan() const { return target_.lan; }

 private:
  Scope(const ScopeApi& api, uint32_t index, Target target)
      : api_(api), index_(index), target_(std::move(target)) {}
  const ScopeApi& api_;
  uint32_t index_;
  Target target_;
};

}  // namespace kvscope
