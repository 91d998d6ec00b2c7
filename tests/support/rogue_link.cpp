#include "tests/support/rogue_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/le_bytes.h"
#include "platform/devlink.h"

namespace kvtest {

RogueLink::RogueLink(const std::string& dir, unsigned index, Mode mode) : mode_(mode) {
  path_ = dir + "/" + kvplat::devlink::LinkName(index);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("rogue link: cannot serve " + path_);
  }
  thread_ = std::thread([this] { Run(); });
}

RogueLink::~RogueLink() {
  char byte = 0;
  (void)!write(wake_[1], &byte, 1);
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  unlink(path_.c_str());
}

void RogueLink::Run() {
  std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
  std::vector<int> held;  // closed by their clients, kept open here
  while (poll(fds.data(), fds.size(), -1) >= 0 && !(fds[0].revents & POLLIN)) {
    if (fds[1].revents & POLLIN) {
      accepting_ = true;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        fds.push_back({fd, POLLIN, 0});
        ++accepted_;
      }
      accepting_ = false;
    }
    for (size_t i = 2; i < fds.size();) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) && !Answer(fds[i].fd)) {
        held.push_back(fds[i].fd);
        fds.erase(fds.begin() + static_cast<ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
  for (int fd : held) close(fd);
}

int RogueLink::Connections() {
  // A connection the listener no longer holds has been taken by accept; once
  // the accept is also over, the count includes it.
  for (int step = 0; step < 2000; ++step) {
    pollfd pending{listener_, POLLIN, 0};
    if (poll(&pending, 1, 0) == 0 && !accepting_) return accepted_;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return accepted_;
}

// One request; false at the client's close. No connection is closed before
// the rogue goes away, so a client waiting for the close sees nothing.
bool RogueLink::Answer(int fd) {
  kvplat::devlink::Request request;
  if (!kvplat::devlink::ReadRequest(fd, &request)) return false;
  if (mode_ == STALL) return true;
  uint32_t sent = mode_ == HALF_PAYLOAD ? request.out_len / 2 : request.out_len;
  std::vector<uint8_t> frame(kvplat::devlink::RESPONSE_HEADER_SIZE + sent, 0xEE);
  kv::PutLE32(frame.data(), 1);
  kv::PutLE32(frame.data() + 4, request.out_len);
  kvplat::devlink::WriteAll(fd, frame.data(), frame.size());
  return true;
}

}  // namespace kvtest
