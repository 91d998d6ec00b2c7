#include "tests/support/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/observe.h"

namespace kvtest {

// Routes what the platform reports (datagrams sent, pauses) to the live peers.
class PeerRegistry : public kvplat::observe::Observer {
 public:
  static PeerRegistry& Instance() {
    static PeerRegistry registry;
    return registry;
  }

  void Add(UdpPeer* peer) {
    std::lock_guard lock(mutex_);
    peers_.insert(peer);
    kvplat::observe::SetObserver(this);
  }

  void Remove(UdpPeer* peer) {
    std::lock_guard lock(mutex_);
    peers_.erase(peer);
    if (peers_.empty()) kvplat::observe::SetObserver(nullptr);
  }

  void Sent(uint32_t address, uint16_t port, const uint8_t*, size_t) override {
    std::lock_guard lock(mutex_);
    for (UdpPeer* peer : peers_) {
      if (peer->address_bits_ == address && peer->port() == port) peer->NoteSent();
    }
  }

  void Slept(uint32_t milliseconds) override {
    std::lock_guard lock(mutex_);
    for (UdpPeer* peer : peers_) peer->NotePause(milliseconds);
  }

 private:
  std::mutex mutex_;
  std::set<UdpPeer*> peers_;
};

namespace {

constexpr size_t MAX_DATAGRAM = 65536;
constexpr int SERVE_POLL_MS = 10;
constexpr auto LOG_WAIT = std::chrono::seconds(2);
constexpr uint32_t POLL_STEP_MS = 1;

}  // namespace

UdpPeer::UdpPeer(const char* address) : address_(address) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) throw std::runtime_error("udp peer: no socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = 0;
  if (::inet_aton(address, &local.sin_addr) == 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    throw std::runtime_error("udp peer: cannot bind " + address_);
  }
  socklen_t length = sizeof local;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
  address_bits_ = local.sin_addr.s_addr;
  PeerRegistry::Instance().Add(this);
  thread_ = std::thread([this] { Serve(); });
}

UdpPeer::~UdpPeer() {
  PeerRegistry::Instance().Remove(this);
  stop_ = true;
  thread_.join();
  std::lock_guard lock(mutex_);
  ::close(fd_);
}

void UdpPeer::ReplyWith(Bytes request, std::vector<kvtest::Answer> answers) {
  std::lock_guard lock(mutex_);
  replies_[std::move(request)].push_back(std::move(answers));
}

void UdpPeer::SetHandler(UdpHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void UdpPeer::Send(const Bytes& datagram) { SendTo(LastSender(), datagram); }

std::vector<uint8_t> UdpPeer::LastSender() {
  std::lock_guard lock(mutex_);
  if (last_sender_.empty()) throw std::logic_error("udp peer: nobody has sent anything yet");
  return last_sender_;
}

void UdpPeer::SendTo(const std::vector<uint8_t>& to, const Bytes& datagram) {
  std::lock_guard lock(mutex_);
  ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(to.data()),
           static_cast<socklen_t>(to.size()));
}

void UdpPeer::Serve() {
  std::vector<uint8_t> buffer(MAX_DATAGRAM);
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, SERVE_POLL_MS) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) continue;
    Bytes datagram(buffer.begin(), buffer.begin() + n);
    {
      std::lock_guard lock(mutex_);
      received_.push_back(datagram);
      const auto* raw = reinterpret_cast<const uint8_t*>(&from);
      last_sender_.assign(raw, raw + from_length);
    }
    arrived_.notify_all();
    Respond(datagram);
  }
}

void UdpPeer::Respond(const Bytes& request) {
  std::vector<kvtest::Answer> answers;
  {
    std::lock_guard lock(mutex_);
    if (handler_) answers = handler_(request);
    auto queued = replies_.find(request);
    if (answers.empty() && queued != replies_.end() && !queued->second.empty()) {
      answers = std::move(queued->second.front());
      queued->second.pop_front();
    }
  }
  if (answers.empty()) return;
  std::vector<uint8_t> to = LastSender();
  for (const kvtest::Answer& answer : answers) {
    (answer.from != nullptr ? *answer.from : *this).SendTo(to, answer.bytes);
  }
}

void UdpPeer::NoteSent() {
  std::lock_guard lock(mutex_);
  ++sent_;
}

void UdpPeer::NotePause(uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  if (milliseconds == POLL_STEP_MS) {
    ++poll_steps_;
  } else {
    pauses_.push_back({sent_, milliseconds});
  }
}

void UdpPeer::WaitForAll(std::unique_lock<std::mutex>& lock) {
  arrived_.wait_for(lock, LOG_WAIT, [this] { return received_.size() >= sent_; });
}

std::vector<std::string> UdpPeer::Log() {
  std::unique_lock lock(mutex_);
  WaitForAll(lock);
  std::vector<std::string> lines;
  auto pause = pauses_.begin();
  for (size_t i = 0; i <= received_.size(); ++i) {
    for (; pause != pauses_.end() && pause->after == i; ++pause) {
      lines.push_back("pause " + std::to_string(pause->milliseconds));
    }
    if (i < received_.size()) lines.push_back(Hex(received_[i]));
  }
  return lines;
}

std::vector<Bytes> UdpPeer::Datagrams() {
  std::unique_lock lock(mutex_);
  WaitForAll(lock);
  return received_;
}

int UdpPeer::PollSteps() {
  std::lock_guard lock(mutex_);
  return poll_steps_;
}

void UdpPeer::Clear() {
  std::unique_lock lock(mutex_);
  WaitForAll(lock);
  received_.clear();
  pauses_.clear();
  sent_ = 0;
  poll_steps_ = 0;
}

}  // namespace kvtest
