#include "serve/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "serve/commands.h"
#include "serve/line_reader.h"

namespace kvserve {

namespace {

constexpr size_t READ_CHUNK = 16384;
// How often finished clients are cleaned up while nobody connects.
constexpr int REAP_INTERVAL_MS = 1000;

void Log(const std::string& line) { std::fprintf(stderr, "kvscope serve: %s\n", line.c_str()); }

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

struct Server::Client {
  int fd = -1;
  std::string peer;
  std::thread thread;
  std::atomic<bool> done{false};
};

Server::Server(Scope& scope, ServeOptions options) : scope_(scope), options_(std::move(options)) {}

Server::~Server() {
  Reap(true);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool Server::Listen(std::string* why) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* in = reinterpret_cast<sockaddr_in*>(&address);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, options_.listen.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(options_.port);
    length = sizeof *in;
  } else if (inet_pton(AF_INET6, options_.listen.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(options_.port);
    length = sizeof *in6;
  } else {
    *why = "'" + options_.listen + "' is not an IP address to listen on";
    return false;
  }
  std::string where = options_.listen + ":" + std::to_string(options_.port);
  listen_fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (listen_fd_ < 0 || setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 16) != 0) {
    *why = where + ": " + std::strerror(errno);
    return false;
  }
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.ss_family == AF_INET ? in->sin_port : in6->sin6_port);
  return true;
}

void Server::Run(int stop_fd) {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, REAP_INTERVAL_MS);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP))) break;
    Reap(false);
    if (fds[0].revents & POLLIN) Accept();
  }
  scope_.Shutdown();
  Reap(true);
}

void Server::Accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string who = PeerText(reinterpret_cast<sockaddr*>(&peer));
  if (!Allowed(options_.allow, reinterpret_cast<sockaddr*>(&peer))) {
    close(fd);
    Log("refused " + who + ": not in the allowed networks");
    return;
  }
  if (clients_.size() >= CLIENTS_MAX) {
    close(fd);
    Log("refused " + who + ": " + std::to_string(CLIENTS_MAX) + " clients already");
    return;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto* client = new Client;
  client->fd = fd;
  client->peer = who;
  clients_.push_back(client);
  Log("client " + who + " connected");
  client->thread = std::thread([this, client] { Serve(client); });
}

void Server::Serve(Client* client) {
  Session session;
  LineReader reader(MESSAGE_MAX);
  char buffer[READ_CHUNK];
  auto take = [&](const std::string& line) {
    if (IsBlank(line)) return true;
    return SendAll(client->fd, Execute(scope_, session, line));
  };
  auto overrun = [&] { session.status.Error(ERR_INPUT_OVERRUN, "message longer than " +
                                                                    std::to_string(MESSAGE_MAX) +
                                                                    " bytes"); };
  for (;;) {
    ssize_t n = recv(client->fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !reader.Feed(buffer, static_cast<size_t>(n), take, overrun)) break;
  }
  Log("client " + client->peer + " closed");
  client->done = true;
}

void Server::Reap(bool all) {
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client* client = *it;
    if (!all && !client->done) {
      ++it;
      continue;
    }
    shutdown(client->fd, SHUT_RDWR);
    client->thread.join();
    close(client->fd);
    delete client;
    it = clients_.erase(it);
  }
}

}  // namespace kvserve
