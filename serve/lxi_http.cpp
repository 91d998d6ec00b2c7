#include "serve/lxi_http.h"

#include <httplib.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace kvserve {

namespace {

// Threads answering HTTP requests; more connections wait for one.
constexpr size_t HTTP_THREADS = 4;
constexpr size_t HTTP_BODY_MAX = 4096;
constexpr time_t KEEP_ALIVE_S = 5;

// The peer's text address as a socket address, for the access list.
bool PeerAllowed(const std::vector<Network>& allow, const std::string& address) {
  sockaddr_storage peer{};
  socklen_t length = 0;
  return SocketAddress(address, 0, &peer, &length) && Allowed(allow, reinterpret_cast<sockaddr*>(&peer));
}

// The host the client reached, as it goes into a URL.
std::string UrlHost(const httplib::Request& request) {
  const std::string& local = request.local_addr;
  return local.find(':') != std::string::npos ? "[" + local + "]" : local;
}

// An error answer after which the connection is closed.
void Refuse(int status, const char* text, httplib::Response* response) {
  response->status = status;
  response->set_header("Connection", "close");
  response->set_content(text, "text/plain");
}

}  // namespace

LxiHttp::LxiHttp(std::vector<LxiInstrument> instruments, ListenOptions options)
    : instruments_(std::move(instruments)), options_(std::move(options)),
      server_(std::make_unique<httplib::Server>()) {}

LxiHttp::~LxiHttp() = default;

bool LxiHttp::Listen(std::string* why) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(HTTP_THREADS); };
  server_->set_read_timeout(options_.idle_timeout_s, 0);
  server_->set_write_timeout(options_.idle_timeout_s, 0);
  server_->set_keep_alive_timeout(KEEP_ALIVE_S);
  server_->set_payload_max_length(HTTP_BODY_MAX);
  Route();
  int port = options_.port == 0 ? server_->bind_to_any_port(options_.listen)
                                : (server_->bind_to_port(options_.listen, options_.port) ? options_.port : -1);
  if (port <= 0) {
    *why = "http " + options_.listen + ":" + std::to_string(options_.port) + ": cannot listen there";
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  return true;
}

void LxiHttp::Route() {
  // Answered here, before any body is read: a refused peer, and a method the
  // page has no use for (a body without a length would hold a thread until
  // the idle time-out).
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (!PeerAllowed(options_.allow, request.remote_addr)) {
      Log("http: refused " + request.remote_addr + ": not in the allowed networks");
      Refuse(403, "not in the allowed networks\n", &response);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method == "GET" || request.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    response.set_header("Allow", "GET, HEAD");
    Refuse(405, "only GET and HEAD are answered\n", &response);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->Get("/", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_content(WelcomePage(instruments_, UrlHost(request)), "text/html; charset=utf-8");
  });
  auto identification = [this](size_t index, const httplib::Request& request, httplib::Response& response) {
    if (index >= instruments_.size()) {
      response.status = 404;
      return;
    }
    response.set_content(IdentificationXml(instruments_[index], UrlHost(request), port_), "text/xml");
  };
  server_->Get("/lxi/identification", [identification](const httplib::Request& request, httplib::Response& response) {
    identification(0, request, response);
  });
  server_->Get(R"(/lxi/identification/(\d{1,4}))",
               [identification](const httplib::Request& request, httplib::Response& response) {
                 identification(std::stoul(request.matches[1].str()), request, response);
               });
}

void LxiHttp::Run(int stop_fd) {
  std::atomic<bool> ended{false};
  std::thread stopper([this, stop_fd, &ended] {
    pollfd p{stop_fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // A stop before the accept loop runs would be lost: wait for it.
    while (!server_->is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server_->stop();
  });
  server_->listen_after_bind();
  ended = true;
  stopper.join();
}

}  // namespace kvserve
