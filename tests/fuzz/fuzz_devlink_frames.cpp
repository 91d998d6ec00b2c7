// Device-link frames from an untrusted peer: the bytes are fed to the server's
// request parser and to the client's response parser through a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/devlink.h"

namespace {

// Writes `data` into one end of a socket pair and closes it, returning the other.
int FeedSocket(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  // Bounded by the socket buffer: larger inputs are cut, which the parsers see as an early end.
  int buffer = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  (void)!send(fds[1], data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  close(fds[1]);
  return fds[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = FeedSocket(data, size);
  if (fd < 0) return 0;
  kvplat::devlink::Request request;
  while (kvplat::devlink::ReadRequest(fd, &request)) {
  }
  close(fd);

  fd = FeedSocket(data, size);
  if (fd < 0) return 0;
  std::vector<uint8_t> out(64, 0xA5);
  bool ok = false;
  uint32_t returned = 0;
  while (kvplat::devlink::ReadResponse(fd, out.data(), 16, &ok, &returned)) {
    if (returned > 16) __builtin_trap();
  }
  for (size_t i = 16; i < out.size(); ++i) {
    if (out[i] != 0xA5) __builtin_trap();  // written past the buffer
  }
  close(fd);
  return 0;
}
