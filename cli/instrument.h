// The instrument a command names (an address word usb:N, lan:HOST:PORT[/SLOT]
// or tcp:HOST:PORT, or --usb N / --lan HOST:PORT), opened
// through libkvscope, and the messages and exit statuses of its failures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/options.h"
#include "kvscope.h"

namespace kvscope {

struct Target {
  kv_address address = {sizeof(kv_address), KV_LINK_USB, 0, {}, 0, 0};  // libkvscope parses it
  double timeout = 1.0;  // LAN: seconds a query is repeated before it counts as unanswered

  bool Lan() const { return address.link == KV_LINK_LAN; }
  bool Tcp() const { return address.link == KV_LINK_TCP; }  // served by `kvscope serve`
  bool Usb() const { return address.link == KV_LINK_USB; }
  std::string Describe() const;  // "USB 0", "LAN 127.0.0.1:5000", "TCP [::1]:5025"
  std::string Address() const;   // "usb:0", "lan:127.0.0.1:5000/1", "tcp:[::1]:5025"
};

// The options every instrument command takes.
extern const OptionSpec USB_OPTION;
extern const OptionSpec LAN_OPTION;
extern const OptionSpec TIMEOUT_OPTION;

// --usb N (default 0) or --lan HOST:PORT and --timeout SECONDS. The host is
// kept as given; it is resolved when the instrument is opened. False with *why.
bool ParseTarget(const Options& options, Target* target, std::string* why);

// An address word: "usb:N", "lan:HOST:PORT[/SLOT]" or "tcp:HOST:PORT", read by
// libkvscope's parser. False with *why when it is malformed.
bool ParseAddress(const std::string& word, Target* target, std::string* why);

// Options::Parse of a command's words, then the instrument: an address word
// among them (taken out of the positional words) or ParseTarget; false with *why.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      Options* options, Target* target, std::string* why);

// How an instrument is opened beyond its address.
struct OpenSettings {
  unsigned retries = 2;      // readouts repeated after a failed one
  std::string profile_path;  // empty: the built-in profile
};

// An open instrument: its lock is held (one program per instrument) until
// the object goes.
class Instrument {
 public:
  // Null with *why and *exit_status (1, or 2 for a bad profile) when it does
  // not open; a host name that does not resolve is "no instrument at LAN
  // HOST:PORT: cannot resolve 'HOST' to an IPv4 address", status 1.
  static std::unique_ptr<Instrument> Open(const Target& target, const OpenSettings& settings,
                                          std::string* why, int* exit_status);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  kv_instrument* handle() const { return handle_; }
  const Target& target() const { return target_; }

  // "WHAT failed: <status text> (<the layer's detail>)", for a call that returned `status`.
  std::string Failure(int status, const std::string& what) const;

 private:
  Instrument(kv_instrument* handle, Target target) : handle_(handle), target_(std::move(target)) {}
  kv_instrument* handle_;
  Target target_;
};

// The exit status of a failed layer call: 2 when the value a user gave is out
// of range or malformed, else 1.
// The layer's detail without the address it starts with ("usb:0: "), for a
// message that names the instrument already.
std::string WithoutAddress(std::string detail);

int ExitStatusOf(int status);

// A stop request (the stop signals of hostio/stop_signals.h) calls
// kv_abort(instrument) instead of ending the process: a stream ends
// cleanly, a waiting capture is given up; StopRequested() tells afterwards.
void AbortOnStop(kv_instrument* instrument);

}  // namespace kvscope
