// An opened instrument: the export table of its link plus its index. A LAN
// instrument occupies connection slot 0 while the Scope lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/host.h"
#include "cli/options.h"
#include "cli/scope_api.h"

namespace kvscope {

struct Target {
  bool lan = false;
  uint32_t usb_index = 0;
  std::string host;  // LAN: dotted IPv4 address
  uint16_t port = 0;
  double timeout = 1.0;  // LAN: seconds a query is repeated before it counts as unanswered

  std::string Describe() const;
  // The name of the instrument's advisory lock, e.g. "usb-0" or "lan-127.0.0.1-5000".
  std::string LockName() const;
};

// The options every instrument command takes.
extern const OptionSpec USB_OPTION;
extern const OptionSpec LAN_OPTION;
extern const OptionSpec TIMEOUT_OPTION;

// --usb N (default 0) or --lan HOST:PORT and --timeout SECONDS; a host name
// is resolved to IPv4.
bool ParseTarget(const Options& options, Target* target, std::string* why);

// Options::Parse of a command's words, then ParseTarget; false with *why.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      Options* options, Target* target, std::string* why);

class Scope {
 public:
  // Locks and opens the instrument; null with *why when another kvscope
  // holds it or it cannot be reached.
  static std::unique_ptr<Scope> Open(const Target& target, std::string* why);
  ~Scope();

  // Runs a query until it succeeds; over LAN it is repeated until the
  // target's time-out has passed, since a datagram may be lost. False when
  // no attempt succeeded.
  bool Ask(const std::function<bool()>& query) const;

  const ScopeApi& api() const { return api_; }
  uint32_t index() const { return index_; }
  const Target& target() const { return target_; }
  bool lan() const { return target_.lan; }

 private:
  Scope(const ScopeApi& api, uint32_t index, Target target)
      : api_(api), index_(index), target_(std::move(target)) {}
  std::unique_ptr<InstrumentLock> lock_;
  const ScopeApi& api_;
  uint32_t index_;
  Target target_;
};

}  // namespace kvscope
