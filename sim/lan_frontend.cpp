#include "sim/lan_frontend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"

namespace kvsim {
namespace {

constexpr size_t MAX_REQUEST_SIZE = 2048;
constexpr size_t CALIBRATION_REPLY_SIZE = 512;
constexpr size_t CALIBRATION_WRITE_HEADER = 6;
constexpr size_t CALIBRATION_WRITE_MAX = 125;
constexpr size_t GROUPS_PER_DATAGRAM = SAMPLE_DATAGRAM_SIZE / GROUP_SIZE;
constexpr unsigned long PACING_TIMER_SLACK_NS = 1000;

int64_t SteadyNanoseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

// A request only the LAN side knows: its code and exact size, and the answer
// it gets (none when `answer` leaves the reply empty).
struct LanFrontend::LanRequest {
  uint8_t code;
  size_t size;
  void (*answer)(Model& model, const uint8_t* data, std::vector<uint8_t>& reply);
};

const LanFrontend::LanRequest* LanFrontend::FindLanRequest(uint8_t code, size_t size) {
  using D = const uint8_t*;
  using V = std::vector<uint8_t>&;
  static const LanRequest REQUESTS[] = {
      {kv::LAN_CALIBRATION_READ, 2,
       [](Model& m, D, V r) {
         r.resize(CALIBRATION_REPLY_SIZE);
         m.calibration().Read(r.data(), r.size());
       }},
      {kv::LAN_CALIBRATION_WRITE, 256,
       [](Model& m, D d, V) {
         size_t count = std::min<size_t>(kv::GetLE16(d + 4), CALIBRATION_WRITE_MAX);
         m.calibration().Write(d + CALIBRATION_WRITE_HEADER, 2 * count);
       }},
      {kv::LAN_NET_SETTINGS_WRITE, 2 + NET_RECORD_SIZE,
       [](Model& m, D d, V) {
         NetRecord record;
         std::memcpy(record.data(), d + 2, NET_RECORD_SIZE);
         m.network().SetRecord(record);
       }},
      {kv::LAN_NETWORK_QUERY, 1, [](Model& m, D, V r) { r.assign(1, m.network().lan_enable()); }},
      {kv::LAN_NETWORK_QUERY, 2,
       [](Model& m, D, V r) { r.assign(m.network().record().begin(), m.network().record().end()); }},
      {kv::LAN_RESTART_STATUS_QUERY, 2, [](Model& m, D, V r) { r = {kv::LAN_RESTART_STATUS_QUERY, m.network().TakeRestartStatus()}; }},
  };
  for (const LanRequest& request : REQUESTS) {
    if (request.code == code && request.size == size) return &request;
  }
  return nullptr;
}

LanFrontend::LanFrontend(Instrument& instrument, LanOptions options)
    : instrument_(instrument),
      options_(options),
      drops_(options.faults.drop_rate, options.seed),
      dups_(options.faults.dup_rate, options.seed + 1),
      reorders_(options.faults.reorder_rate, options.seed + 2),
      pacer_(options.line_rate) {}

LanFrontend::~LanFrontend() { Stop(); }

bool LanFrontend::Start(std::string* why) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options_.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (why) *why = "udp 127.0.0.1:" + std::to_string(options_.port) + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  port_ = ntohs(address.sin_port);
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
  if (options_.faults.reply_delay.count() > 0) sender_ = std::thread([this] { SendDelayed(); });
  return true;
}

void LanFrontend::Stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
  }
  delayed_.Stop();
  if (thread_.joinable()) thread_.join();
  if (sender_.joinable()) sender_.join();
  for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void LanFrontend::Run() {
  // Pacing waits are tens of microseconds; the default timer slack would stretch them.
  prctl(PR_SET_TIMERSLACK, PACING_TIMER_SLACK_NS);
  std::vector<uint8_t> buffer(MAX_REQUEST_SIZE);
  while (!stopping_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (n > 0) Serve(buffer.data(), static_cast<size_t>(n), peer);
  }
}

LanAnswer LanFrontend::Answer(Model& model, const uint8_t* data, size_t size) {
  LanAnswer answer;
  if (size == 0 || (size == 1 && data[0] == kv::LAN_PRELUDE)) return answer;
  if (const LanRequest* request = FindLanRequest(data[0], size)) {
    request->answer(model, data, answer.reply);
    return answer;
  }
  CommandResult result = model.Command(data, size);
  if (result.reply == ReplyKind::BLOCK) answer.reply.assign(result.block.begin(), result.block.end());
  if (result.reply == ReplyKind::SAMPLES) answer.samples = result.samples;
  return answer;
}

void LanFrontend::Serve(const uint8_t* data, size_t size, const sockaddr_in& peer) {
  LanAnswer answer;
  {
    std::lock_guard lock(instrument_.mutex);
    answer = Answer(instrument_.model, data, size);
  }
  if (answer.reply.empty() && answer.samples.groups < GROUPS_PER_DATAGRAM) return;
  if (options_.faults.reply_delay.count() > 0) {
    auto now = std::chrono::steady_clock::now();
    auto hold = answer.reply.empty() ? ReadHold(answer.samples, now) : std::chrono::steady_clock::duration{};
    delayed_.Push({now + options_.faults.reply_delay + hold, answer.reply, answer.samples, peer});
    return;
  }
  if (!answer.reply.empty()) {
    Send(answer.reply.data(), answer.reply.size(), peer);
    Flush();
  } else if (Delay(std::chrono::duration_cast<std::chrono::microseconds>(
                 ReadHold(answer.samples, std::chrono::steady_clock::now())))) {
    Stream(answer.samples, peer);
  }
}

void LanFrontend::SendDelayed() {
  prctl(PR_SET_TIMERSLACK, PACING_TIMER_SLACK_NS);
  while (std::optional<DelayedAnswer> answer = delayed_.Next()) {
    if (!answer->reply.empty()) {
      Send(answer->reply.data(), answer->reply.size(), answer->peer);
      Flush();
    } else {
      Stream(answer->samples, answer->peer, false);
    }
  }
}

void LanFrontend::Stream(const SampleRun& run, const sockaddr_in& peer, bool cut_by_requests) {
  uint8_t datagram[SAMPLE_DATAGRAM_SIZE];
  uint64_t datagrams = run.groups / GROUPS_PER_DATAGRAM;
  for (uint64_t i = 0; i < datagrams; ++i) {
    {
      std::lock_guard lock(instrument_.mutex);
      instrument_.model.FillSamples(run.first + static_cast<int64_t>(i * GROUPS_PER_DATAGRAM),
                                    GROUPS_PER_DATAGRAM, 0, datagram);
    }
    // The first datagram leaves whatever waits; a request waiting later cuts the stream.
    if (!WaitUntil(SteadyNanoseconds(pacer_.Reserve(sizeof datagram)), cut_by_requests && i > 0)) break;
    Send(datagram, sizeof datagram, peer);
  }
  Flush();
}

void LanFrontend::Send(const uint8_t* data, size_t size, const sockaddr_in& peer) {
  if (held_.empty() && reorders_.Drop()) {
    held_.assign(data, data + size);
    held_peer_ = peer;
    return;
  }
  Transmit(data, size, peer);
  if (dups_.Drop()) Transmit(data, size, peer);
  Flush();
}

void LanFrontend::Flush() {
  if (held_.empty()) return;
  std::vector<uint8_t> held = std::move(held_);
  held_.clear();
  Transmit(held.data(), held.size(), held_peer_);
}

void LanFrontend::Transmit(const uint8_t* data, size_t size, const sockaddr_in& peer) {
  if (drops_.Drop()) return;
  (void)!sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

bool LanFrontend::WaitUntil(int64_t deadline_ns, bool watch_socket) {
  while (!stopping_) {
    int64_t left = deadline_ns - SteadyNanoseconds(std::chrono::steady_clock::now());
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {watch_socket ? fd_ : -1, POLLIN, 0}};
    timespec timeout{static_cast<time_t>(std::max<int64_t>(left, 0) / 1000000000),
                     static_cast<long>(std::max<int64_t>(left, 0) % 1000000000)};
    int ready = ppoll(fds, 2, &timeout, nullptr);
    if (ready == 0) return true;
    if (ready > 0 || errno != EINTR) return false;  // stopping, or a new request ends the wait
  }
  return false;
}

bool LanFrontend::Delay(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return !stopping_;
  auto deadline = std::chrono::steady_clock::now() + duration;
  return WaitUntil(SteadyNanoseconds(deadline), false);
}

}  // namespace kvsim
