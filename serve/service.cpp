#include "serve/service.h"

#include <thread>

#if defined(KV_HAVE_HTTP)
#include "serve/lxi_http.h"
#endif
#if defined(KV_HAVE_MDNS)
#include "serve/mdns.h"
#endif
#if defined(KV_HAVE_VXI11)
#include "serve/portmapper.h"
#include "serve/vxi11_server.h"
#endif

namespace kvserve {

// The parts a build leaves out, as empty types for the members that hold them.
#if !defined(KV_HAVE_VXI11)
class Vxi11Server {};
class Portmapper {};
#endif
#if !defined(KV_HAVE_HTTP)
class LxiHttp {};
#endif
#if !defined(KV_HAVE_MDNS)
class MdnsPublisher {};
#endif

Service::Service(std::vector<kv_instrument*> handles, ServiceOptions options)
    : options_(std::move(options)), handles_(std::move(handles)) {
  for (kv_instrument* handle : handles_) scopes_.push_back(std::make_unique<Scope>(handle));
}

Service::~Service() {
#if defined(KV_HAVE_MDNS)
  mdns_.reset();
#endif
#if defined(KV_HAVE_HTTP)
  http_.reset();
#endif
  portmapper_.reset();
  vxi11_.reset();
  raw_.clear();
  scopes_.clear();
}

bool Service::Start(std::string* why, std::vector<std::string>* notes) {
  for (size_t i = 0; i < scopes_.size(); ++i) {
    ListenOptions raw = options_.raw;
    if (raw.port != 0) {
      if (raw.port + i > 65535) {
        *why = "--port " + std::to_string(raw.port) + " leaves no port for instrument " + std::to_string(i);
        return false;
      }
      raw.port = static_cast<uint16_t>(raw.port + i);
    }
    raw_.push_back(std::make_unique<Server>(*scopes_[i], raw));
    if (!raw_.back()->Listen(why)) return false;
    served_.push_back({scopes_[i]->info().address, raw_.back()->port(), ""});
  }
  if (options_.vxi11 && !StartVxi11(why, notes)) return false;
  if (!StartHttp(why)) return false;
  StartMdns(notes);
  return true;
}

bool Service::StartVxi11(std::string* why, std::vector<std::string>* notes) {
#if defined(KV_HAVE_VXI11)
  std::vector<Scope*> scopes;
  for (auto& scope : scopes_) scopes.push_back(scope.get());
  ListenOptions core = options_.raw;
  core.port = options_.vxi11_port;
  vxi11_ = std::make_unique<Vxi11Server>(scopes, core);
  if (!vxi11_->Listen(why)) return false;
  for (size_t i = 0; i < served_.size(); ++i) served_[i].vxi11_name = "inst" + std::to_string(i);
  portmapper_ = std::make_unique<Portmapper>(options_.raw, vxi11_->core_port());
  std::string line;
  vxi11_findable_ = portmapper_->Start(&line) != Portmapper::Mode::NONE;
  notes->push_back(line);
#else
  (void)why;
  (void)notes;
#endif
  return true;
}

bool Service::StartHttp(std::string* why) {
  if (options_.http_port < 0) return true;
#if defined(KV_HAVE_HTTP)
  std::vector<LxiInstrument> instruments;
  for (size_t i = 0; i < scopes_.size(); ++i) {
    const kv_info& info = scopes_[i]->info();
    kv::Identity identity{info.link, info.serial, info.fpga_version, info.hardware_version, info.usb_module_version};
    instruments.push_back({served_[i].address, identity, served_[i].raw_port, served_[i].vxi11_name});
  }
  ListenOptions http = options_.raw;
  http.port = static_cast<uint16_t>(options_.http_port);
  http_ = std::make_unique<LxiHttp>(instruments, http);
  return http_->Listen(why);
#else
  *why = "--http: this build has no HTTP server";
  return false;
#endif
}

// The DNS-SD records of each instrument: its raw socket, VXI-11 through
// the portmapper's port, the LXI page; named after model and serial.
void Service::StartMdns(std::vector<std::string>* notes) {
#if defined(KV_HAVE_MDNS)
  std::vector<MdnsService> services;
  for (size_t i = 0; i < scopes_.size(); ++i) {
    const kv_info& info = scopes_[i]->info();
    std::string model = std::string("KVSCOPE-") + info.link;
    std::string serial = info.serial[0] ? info.serial : served_[i].address;
    std::string name = model + " " + serial;
    std::vector<std::string> txt = {"Manufacturer=KV", "Model=" + model, "SerialNumber=" + serial,
                                    "FirmwareVersion=FPGA" + std::to_string(info.fpga_version)};
    services.push_back({name, "_scpi-raw._tcp", served_[i].raw_port, txt});
    if (vxi11_findable_) services.push_back({name, "_vxi-11._tcp", 111, txt});
    if (http_port()) {
      std::vector<std::string> lxi = txt;
      lxi.insert(lxi.begin(), "txtvers=1");
      lxi.push_back("path=/lxi/identification/" + std::to_string(i));
      services.push_back({name, "_lxi._tcp", http_port(), lxi});
    }
  }
  mdns_ = std::make_unique<MdnsPublisher>();
  std::string line;
  mdns_->Start(options_.raw.listen, services, &line);
  notes->push_back(line);
#else
  notes->push_back("mDNS: this build has no DNS-SD announcement");
#endif
}

uint16_t Service::http_port() const {
#if defined(KV_HAVE_HTTP)
  if (http_) return http_->port();
#endif
  return 0;
}

uint16_t Service::vxi11_port() const {
#if defined(KV_HAVE_VXI11)
  if (vxi11_) return vxi11_->core_port();
#endif
  return 0;
}

void Service::AbortAll() {
  for (kv_instrument* handle : handles_) kv_abort(handle);
}

void Service::Run(int stop_fd) {
  std::vector<std::thread> threads;
  for (auto& server : raw_) threads.emplace_back([&server, stop_fd] { server->Accept(stop_fd); });
#if defined(KV_HAVE_VXI11)
  if (vxi11_) threads.emplace_back([this, stop_fd] { vxi11_->Run(stop_fd); });
  if (portmapper_) threads.emplace_back([this, stop_fd] { portmapper_->Run(stop_fd); });
#endif
#if defined(KV_HAVE_HTTP)
  if (http_) threads.emplace_back([this, stop_fd] { http_->Run(stop_fd); });
#endif
  for (std::thread& thread : threads) thread.join();
  // Captures end first, so no connection still waits on one when closed.
  for (auto& scope : scopes_) scope->Shutdown();
  for (auto& server : raw_) server->CloseAll();
#if defined(KV_HAVE_VXI11)
  if (vxi11_) vxi11_->CloseAll();
  if (portmapper_) portmapper_->CloseAll();
#endif
}

}  // namespace kvserve
