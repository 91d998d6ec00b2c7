// DNS-SD over mDNS for the served instruments, through the system's mDNS
// service (avahi-daemon, by its client library): _scpi-raw._tcp with each
// raw socket's port, _vxi-11._tcp (the portmapper's port) where VXI-11 is
// findable, _lxi._tcp where the LXI page is served. Announced only on the
// interfaces the server listens on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvserve {

struct MdnsService {
  std::string name;  // instance name, unique on the network ("KVSCOPE-usb SIM00000")
  std::string type;  // "_scpi-raw._tcp"
  uint16_t port = 0;
  std::vector<std::string> txt;  // "key=value" entries
};

class MdnsPublisher {
 public:
  MdnsPublisher();
  ~MdnsPublisher();
  MdnsPublisher(const MdnsPublisher&) = delete;
  MdnsPublisher& operator=(const MdnsPublisher&) = delete;

  // Announces `services` on the interfaces of `listen` (every interface
  // for 0.0.0.0 or ::). False with *line saying why they are not announced
  // (no avahi-daemon runs); the server serves on regardless.
  bool Start(const std::string& listen, std::vector<MdnsService> services, std::string* line);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kvserve
