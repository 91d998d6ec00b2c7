// kvscope serve ADDRESS...: instruments as SCPI instruments over TCP (a raw
// socket each, and VXI-11 where built) until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>

#include "cli/commands.h"
#include "hostio/hostio.h"
#include "hostio/stop_signals.h"
#include "serve/service.h"

namespace kvscope {

extern const std::vector<OptionSpec> SERVE_OPTIONS;
const std::vector<OptionSpec> SERVE_OPTIONS = {
    {"port", "P", "raw SCPI port of the first instrument, the Nth at P+N (default 5025; 0 picks free ones)"},
    {"listen", "IP", "address to listen on (default 127.0.0.1); another needs --allow"},
    {"allow", "CIDR,...", "networks whose peers may connect (default: loopback only)"},
    {"idle-timeout", "S", "close a client silent for S seconds (default 300)"},
    {"all", nullptr, "serve every USB instrument present"},
    {"vxi11-port", "P", "VXI-11 core channel port (default: a free one, found through the portmapper)"},
    {"http", "P", "serve the LXI identification page on port P (0 picks one; Linux builds)"},
    {"no-vxi11", nullptr, "serve the raw sockets only (no VXI-11, no portmapper; builds without VXI-11 always do)"},
};

namespace {

// The addresses named, or with --all every USB instrument present.
bool Addresses(const Options& options, std::vector<std::string>* out, std::string* why) {
  *out = options.positional();
  if (options.Has("all")) {
    char list[4096] = "";
    if (kv_list(list, sizeof list, nullptr) != KV_OK) {
      *why = "listing the USB instruments failed";
      return false;
    }
    for (std::string rest = list; !rest.empty();) {
      size_t end = rest.find('\n');
      out->push_back(rest.substr(0, end));
      rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
  }
  if (out->empty()) {
    *why = options.Has("all") ? "no USB instrument present" : "serve takes ADDRESS... (usb:N or lan:HOST:PORT) or --all";
    return false;
  }
  return true;
}

bool ParseServe(const Options& options, kvserve::ServiceOptions* serve, std::string* why) {
  uint64_t port = kvserve::DEFAULT_PORT, idle = kvserve::DEFAULT_IDLE_TIMEOUT_S, vxi11_port = 0;
  if (!options.Unsigned("port", 0, 65535, &port, why) ||
      !options.Unsigned("idle-timeout", 1, 86400, &idle, why) ||
      !options.Unsigned("vxi11-port", 0, 65535, &vxi11_port, why))
    return false;
  serve->raw.port = static_cast<uint16_t>(port);
  serve->raw.idle_timeout_s = static_cast<int>(idle);
  serve->vxi11_port = static_cast<uint16_t>(vxi11_port);
  serve->vxi11 = !options.Has("no-vxi11");
  uint64_t http = 0;
  if (options.Has("http")) {
    if (!options.Unsigned("http", 0, 65535, &http, why)) return false;
    serve->http_port = static_cast<int>(http);
  }
  serve->raw.listen = options.Text("listen", serve->raw.listen);
  std::string allow = options.Text("allow");
  return kvserve::ResolveAllowed(serve->raw.listen, options.Has("allow") ? &allow : nullptr,
                                 &serve->raw.allow, why);
}

// The host a client names to reach a server listening on `listen`: the
// machine's name when it listens on every address.
std::string ReachableHost(const std::string& listen) {
  bool any = listen == "0.0.0.0" || listen == "::";
  std::string host = any ? kvhost::HostName() : listen;
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::vector<kv_instrument*> OpenAll(const std::vector<std::string>& addresses, std::string* why) {
  std::vector<kv_instrument*> handles;
  for (const std::string& address : addresses) {
    kv_instrument* handle = nullptr;
    int status = kv_open(address.c_str(), &handle);
    if (status != KV_OK) {
      std::string detail = kv_last_error(nullptr);
      *why = address + ": " + (detail.empty() ? kv_strerror(status) : detail);
      for (kv_instrument* opened : handles) kv_close(opened);
      return {};
    }
    handles.push_back(handle);
  }
  return handles;
}

}  // namespace

int RunServe(const Args& args, const Command& self) {
  Options options;
  std::string why;
  if (!options.Parse(args, self.options, &why)) return Fail(EXIT_USAGE, why);
  kvserve::ServiceOptions serve;
  std::vector<std::string> addresses;
  if (!ParseServe(options, &serve, &why) || !Addresses(options, &addresses, &why)) return Fail(EXIT_USAGE, why);
  std::vector<kv_instrument*> handles = OpenAll(addresses, &why);
  if (handles.empty()) return Fail(EXIT_FAILED, why);

  kvserve::Service service(handles, serve);
  std::vector<std::string> notes;
  if (!service.Start(&why, &notes) || !kvhost::CatchStopSignals(false, &why)) return Fail(EXIT_FAILED, why);
  signal(SIGPIPE, SIG_IGN);
  // Captures waiting for their trigger end at once; the servers then stop.
  kvhost::SetStopHook([](void* served) { static_cast<kvserve::Service*>(served)->AbortAll(); }, &service);
  bool ipv6 = serve.raw.listen.find(':') != std::string::npos;
  std::string host = ipv6 ? "[" + serve.raw.listen + "]" : serve.raw.listen;
  for (size_t i = 0; i < service.served().size(); ++i) {
    const kvserve::ServedInstrument& served = service.served()[i];
    std::printf("kvscope serve: %s on %s:%u\n", served.address.c_str(), host.c_str(),
                static_cast<unsigned>(served.raw_port));
    // A program that finds the instrument busy is told to come through here.
    std::string reach = "tcp:" + ReachableHost(serve.raw.listen) + ":" + std::to_string(served.raw_port);
    if (i < handles.size()) kv_lock_reach(handles[i], reach.c_str());
  }
  size_t count = service.served().size();
  std::string names = "inst0" + (count > 1 ? "..inst" + std::to_string(count - 1) : std::string());
  if (service.vxi11_port())
    std::printf("kvscope serve: VXI-11 %s on %s:%u\n", names.c_str(), host.c_str(),
                static_cast<unsigned>(service.vxi11_port()));
  if (service.http_port())
    std::printf("kvscope serve: LXI page on http://%s:%u/\n", host.c_str(), static_cast<unsigned>(service.http_port()));
  std::fflush(stdout);
  for (const std::string& note : notes) std::fprintf(stderr, "kvscope serve: %s\n", note.c_str());
  service.Run(kvhost::StopDescriptor());
  kvhost::ReleaseStopSignals();
  std::fprintf(stderr, "kvscope serve: stopped\n");
  return EXIT_DONE;
}

}  // namespace kvscope
