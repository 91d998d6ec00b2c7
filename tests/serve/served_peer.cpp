#include "tests/serve/served_peer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace servetest {

ScriptedPeer::ScriptedPeer(std::function<std::string(const std::string&)> answer)
    : answer_(std::move(answer)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 1) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  shutdown(listen_fd_, SHUT_RDWR);
  if (connection_fd_ >= 0) shutdown(connection_fd_, SHUT_RDWR);
  thread_.join();
  if (connection_fd_ >= 0) close(connection_fd_);
  close(listen_fd_);
}

void ScriptedPeer::Serve() {
  int fd = accept(listen_fd_, nullptr, nullptr);
  if (fd < 0) return;
  connection_fd_ = fd;
  std::string pending;
  char chunk[4096];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string reply = answer_(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
  }
}

std::string HelloAnswer(const std::string& line) {
  if (line.find("*IDN?") != std::string::npos) return "KV,KVSCOPE-usb,SIM1,FPGA1-HW2-USB3;0,\"No error\"\n";
  if (line.find(":TRIG:STAT?") != std::string::npos) return "STOP;0,\"No error\"\n";
  return "";
}

RunningServer::RunningServer(kvserve::Scope& scope) {
  kvserve::ServeOptions options;
  options.port = 0;
  std::string why;
  if (!kvserve::ResolveAllowed(options.listen, nullptr, &options.allow, &why) || pipe(stop_) != 0) {
    throw std::runtime_error("cannot set up the server: " + why);
  }
  server_ = std::make_unique<kvserve::Server>(scope, options);
  if (!server_->Listen(&why)) throw std::runtime_error(why);
  thread_ = std::thread([this] { server_->Run(stop_[0]); });
}

RunningServer::~RunningServer() {
  close(stop_[1]);
  thread_.join();
  close(stop_[0]);
}

Handle Open(const std::string& address) {
  kv_instrument* h = nullptr;
  int status = kv_open(address.c_str(), &h);
  EXPECT_EQ(status, KV_OK) << kv_strerror(status) << ": " << kv_last_error(nullptr);
  return Handle(h);
}

}  // namespace servetest
