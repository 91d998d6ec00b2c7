// LinkServer: accepts device-link connections and answers their frames.
#include "platform/devlink_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvplat::devlink {

struct LinkServer::Connection {
  int id = 0;
  int fd = -1;
  bool done = false;  // set under mutex_ once fd is closed
  std::thread thread;
};

namespace {

int BindListener(const std::string& path, std::string* why) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (why) *why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  auto* sa = reinterpret_cast<sockaddr*>(&address);
  // A socket left by a server that died is replaced; a live one is not.
  if (connect(fd, sa, sizeof address) == 0) {
    close(fd);
    if (why) *why = path + ": already served";
    return -1;
  }
  unlink(path.c_str());
  if (bind(fd, sa, sizeof address) != 0 || listen(fd, 16) != 0) {
    if (why) *why = path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LinkServer::LinkServer(std::string dir, std::string link, LinkHandler& handler)
    : dir_(std::move(dir)), link_(std::move(link)), handler_(handler) {}

LinkServer::~LinkServer() { Stop(); }

bool LinkServer::Start(std::string* why) {
  if (!PreparePrivateDirectory(dir_, why)) return false;
  if (!SocketPath(dir_, link_, &path_)) {
    if (why) *why = "bad link name or directory path too long: " + dir_ + "/" + link_;
    return false;
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    if (why) *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  listener_ = BindListener(path_, why);
  if (listener_ < 0) {
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    return false;
  }
  stopping_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

bool LinkServer::Listen(bool on, std::string* why) {
  std::lock_guard lock(mutex_);
  if (wake_[1] < 0) return false;
  if (on && listener_ < 0) {
    listener_ = BindListener(path_, why);
  } else if (!on && listener_ >= 0) {
    CloseListener();
  }
  char byte = 0;
  (void)!write(wake_[1], &byte, 1);
  return !on || listener_ >= 0;
}

// Unlinks the socket at once, so that opens fail from here on. The accept
// loop is woken and stops polling the old descriptor before it is closed.
void LinkServer::CloseListener() {
  unlink(path_.c_str());
  retired_.push_back(listener_);
  listener_ = -1;
}

void LinkServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      for (int fd : retired_) close(fd);
      retired_.clear();
      fds[1].fd = listener_;
      connections_.remove_if([](const std::unique_ptr<Connection>& c) {
        if (!c->done) return false;
        c->thread.join();
        return true;
      });
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      char sink[64];
      (void)!read(wake_[0], sink, sizeof sink);
      continue;
    }
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = accept4(fds[1].fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    auto connection = std::make_unique<Connection>();
    connection->id = next_id_++;
    connection->fd = fd;
    if (!handler_.OnOpen(connection->id) && listener_ >= 0) CloseListener();
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

void LinkServer::Serve(Connection* connection) {
  Request request;
  while (ReadRequest(connection->fd, &request)) {
    Response response;
    {
      std::lock_guard lock(mutex_);
      response = handler_.OnTransfer(connection->id, request);
    }
    if (!WriteResponse(connection->fd, response)) break;
  }
  std::lock_guard lock(mutex_);
  handler_.OnClose(connection->id);
  close(connection->fd);
  connection->done = true;
}

void LinkServer::Stop() {
  if (wake_[1] < 0) return;
  stopping_ = true;
  char byte = 0;
  (void)!write(wake_[1], &byte, 1);
  acceptor_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    if (listener_ >= 0) CloseListener();
    for (int fd : retired_) close(fd);
    retired_.clear();
    for (auto& c : connections_) {
      if (!c->done) shutdown(c->fd, SHUT_RDWR);
    }
    connections.swap(connections_);
  }
  for (auto& c : connections) c->thread.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

}  // namespace kvplat::devlink
