// kvscope serve ADDRESS: the instrument as a SCPI instrument over TCP until
// SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "serve/server.h"

namespace kvscope {

extern const std::vector<OptionSpec> SERVE_OPTIONS;
const std::vector<OptionSpec> SERVE_OPTIONS = {
    {"port", "P", "TCP port to listen on (default 5025; 0 picks a free one and prints it)"},
    {"listen", "IP", "address to listen on (default 127.0.0.1); another needs --allow"},
    {"allow", "CIDR,...", "networks whose peers may connect (default: loopback only)"},
    {"idle-timeout", "S", "close a client silent for S seconds (default 300)"},
};

namespace {

int stop_pipe[2] = {-1, -1};
kv_instrument* serving = nullptr;

void OnSignal(int) {
  if (serving) kv_abort(serving);
  char byte = 0;
  [[maybe_unused]] ssize_t n = write(stop_pipe[1], &byte, 1);
}

bool CatchStopSignals(std::string* why) {
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) {
    *why = "no pipe for the stop signal";
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace

int RunServe(const Args& args, const Command& self) {
  Options options;
  std::string why;
  if (!options.Parse(args, self.options, &why)) return Fail(EXIT_USAGE, why);
  if (options.positional().size() != 1)
    return Fail(EXIT_USAGE, "serve takes one ADDRESS (usb:N or lan:HOST:PORT)");
  const std::string& address = options.positional()[0];
  kvserve::ServeOptions serve;
  uint64_t port = kvserve::DEFAULT_PORT;
  if (!options.Unsigned("port", 0, 65535, &port, &why)) return Fail(EXIT_USAGE, why);
  serve.port = static_cast<uint16_t>(port);
  uint64_t idle = kvserve::DEFAULT_IDLE_TIMEOUT_S;
  if (!options.Unsigned("idle-timeout", 1, 86400, &idle, &why)) return Fail(EXIT_USAGE, why);
  serve.idle_timeout_s = static_cast<int>(idle);
  serve.listen = options.Text("listen", serve.listen);
  std::string allow = options.Text("allow");
  if (!kvserve::ResolveAllowed(serve.listen, options.Has("allow") ? &allow : nullptr,
                               &serve.allow, &why))
    return Fail(EXIT_USAGE, why);

  kv_instrument* handle = nullptr;
  int status = kv_open(address.c_str(), &handle);
  if (status != KV_OK) {
    std::string detail = kv_last_error(nullptr);
    return Fail(EXIT_FAILED, detail.empty() ? kv_strerror(status) : detail);
  }
  kvserve::Scope scope(handle);
  kvserve::Server server(scope, serve);
  if (!server.Listen(&why) || !CatchStopSignals(&why)) return Fail(EXIT_FAILED, why);
  serving = handle;
  bool ipv6 = serve.listen.find(':') != std::string::npos;
  std::printf("kvscope serve: %s on %s%s%s:%u\n", scope.info().address, ipv6 ? "[" : "",
              serve.listen.c_str(), ipv6 ? "]" : "", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  server.Run(stop_pipe[0]);
  serving = nullptr;
  std::fprintf(stderr, "kvscope serve: stopped\n");
  return EXIT_DONE;
}

}  // namespace kvscope
