/*
 * Runs a TCP server with one thread per connection. Listen opens the socket, then Run polls it
 * together with a stop descriptor and lets Accept either refuse a peer or start a thread on the
 * caller's handler. A finished thread only sets its client's done flag; Reap later joins it,
 * closes the socket and frees the client. The client list has no lock, so Run, CloseAll and the
 * destructor must not overlap.
 */
#include "serve/listener.h"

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

namespace kvserve {

namespace {

// How often finished clients are cleaned up while nobody connects.
constexpr int REAP_INTERVAL_MS = 1000;
// Keepalive probes after 20 s of silence, every 5 s, 6 unanswered: a peer
// gone without a FIN is dropped within a minute. Unacknowledged data gives
// up after the same time.
constexpr int KEEPALIVE_IDLE_S = 20;
constexpr int KEEPALIVE_INTERVAL_S = 5;
constexpr int KEEPALIVE_COUNT = 6;
// 20 s + 6 * 5 s = 50 s, the keepalive limit in milliseconds; change it together with the three
// values above.
constexpr unsigned USER_TIMEOUT_MS = 50000;
constexpr int BACKLOG = 16;

// The result is dropped: if an option cannot be set, the connection is still served, with the
// system's default. For int options only.
void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// Keepalive, no Nagle delay, and a send time-out so a client that stops
// reading cannot hold its thread for ever.
void TuneClientSocket(int fd, int idle_timeout_s) {
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_COUNT);
  unsigned user_timeout = USER_TIMEOUT_MS;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
  // Zero here would mean no time-out at all to the kernel.
  timeval send_timeout{idle_timeout_s, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
}

}  // namespace

void Log(const std::string& line) { std::fprintf(stderr, "kvscope serve: %s\n", line.c_str()); }

// send may take only part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL turns
// a closed peer into an error instead of a SIGPIPE that would end the process. After false, part
// of the data may already be out, so the stream cannot be continued.
bool SendAll(int fd, const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// poll also returns above 0 for a hang-up or an error, so true means that a read will not block,
// not that bytes are there. A signal restarts the full time-out.
bool Connection::WaitReadable() const {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, idle_timeout_s * 1000);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) Log("client " + peer + " silent for " + std::to_string(idle_timeout_s) + " s: closed");
    return n > 0;
  }
}

// Allocated on its own because the thread keeps a pointer to it while the list may move its
// elements. done is atomic as the client's thread sets it and the polling thread reads it.
struct Listener::Client {
  Connection connection;
  std::thread thread;
  std::atomic<bool> done{false};
};

Listener::Listener(std::string name, ListenOptions options, Serve serve, Refusal refusal)
    : name_(std::move(name)), options_(std::move(options)), serve_(std::move(serve)),
      refusal_(std::move(refusal)) {}

Listener::~Listener() {
  // The threads use serve_ and name_, so they must have ended before the members go. This blocks
  // until each handler returns.
  Reap(true);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool SocketAddress(const std::string& ip, uint16_t port, sockaddr_storage* address, socklen_t* length) {
  *address = sockaddr_storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(address);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
  // Both views lie on the same storage, and the family is set only once the text has parsed. Host
  // names such as "localhost" are not looked up and give false.
  if (inet_pton(AF_INET, ip.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    *length = sizeof *in;
    return true;
  }
  if (inet_pton(AF_INET6, ip.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    *length = sizeof *in6;
    return true;
  }
  return false;
}

bool Listener::Listen(std::string* why) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!SocketAddress(options_.listen, options_.port, &address, &length)) {
    *why = "'" + options_.listen + "' is not an IP address to listen on";
    return false;
  }
  std::string where = options_.listen + ":" + std::to_string(options_.port);
  listen_fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // The chain stops at the first call that fails, so errno tells about that one. SO_REUSEADDR
  // allows a restart while old connections on the port are still in TIME_WAIT.
  if (listen_fd_ < 0 || setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, BACKLOG) != 0) {
    *why = name_ + " " + where + ": " + std::strerror(errno);
    return false;
  }
  // Reads the bound address back, since port 0 is replaced by the one the system picked.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return true;
}

void Listener::Run(int stop_fd) {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, REAP_INTERVAL_MS);
    if (n < 0 && errno == EINTR) continue;
    // A closed write end of a stop pipe (POLLHUP) ends the loop as well as a byte in it.
    if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP))) break;
    // Before Accept, so a client that has just finished no longer counts against CLIENTS_MAX.
    Reap(false);
    if (fds[0].revents & POLLIN) Accept();
  }
}

// Takes over fd and closes it; the caller must not use it afterwards.
void Listener::Refuse(int fd, const std::string& who, const std::string& why) {
  if (refusal_) {
    std::string told = refusal_(why);
    // Best effort and never waiting: the peer may not read at all.
    [[maybe_unused]] ssize_t n = send(fd, told.data(), told.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  close(fd);
  Log(name_ + ": refused " + who + ": " + why);
}

void Listener::Accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string who = PeerText(reinterpret_cast<sockaddr*>(&peer));
  if (!Allowed(options_.allow, reinterpret_cast<sockaddr*>(&peer)))
    return Refuse(fd, who, "not in the allowed networks");
  if (clients_.size() >= CLIENTS_MAX)
    return Refuse(fd, who, std::to_string(CLIENTS_MAX) + " clients already");
  TuneClientSocket(fd, options_.idle_timeout_s);
  auto* client = new Client;
  client->connection = Connection{fd, who, options_.idle_timeout_s};
  clients_.push_back(client);
  Log(name_ + ": client " + who + " connected");
  // The thread may finish before this assignment is done, but Reap runs on the accepting thread
  // and so never meets a client without its thread.
  client->thread = std::thread([this, client] {
    serve_(client->connection);
    Log(name_ + ": client " + client->connection.peer + " closed");
    // Set last, so that a join in Reap(false) hardly holds up the accept loop.
    client->done = true;
  });
}

void Listener::Reap(bool all) {
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client* client = *it;
    if (!all && !client->done) {
      ++it;
      continue;
    }
    // The shutdown wakes a handler waiting on the socket, without which the join could last until
    // its time-out. The close comes after the join: closed earlier, the descriptor number could go
    // to a new connection while the old handler still used it. Handlers must therefore not close
    // it themselves.
    shutdown(client->connection.fd, SHUT_RDWR);
    client->thread.join();
    close(client->connection.fd);
    delete client;
    it = clients_.erase(it);
  }
}

}  // namespace kvserve
