// The socket backend of the device link: a link is a Unix stream socket in
// the device directory (see devlink.h).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "base/le_bytes.h"
#include "platform/devlink.h"
#include "platform/handle_object.h"
#include "platform/link_backend.h"
#include "platform/win32.h"

namespace kvplat {
namespace {

constexpr std::string_view DEVICE_PREFIX = "\\\\.\\";
// How long closing a link waits for the server to acknowledge the close.
constexpr int CLOSE_ACK_TIMEOUT_MS = 2000;

struct DeviceLinkObject : HandleObject {
  int fd = -1;
  bool broken = false;

  // Half-closes and waits for the server to close its side, so the server
  // has seen this close before the caller can open the link again.
  ~DeviceLinkObject() override {
    shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    char sink[256];
    while (poll(&p, 1, CLOSE_ACK_TIMEOUT_MS) > 0 && recv(fd, sink, sizeof sink, 0) > 0) {
    }
    close(fd);
  }
};

int ConnectLink(std::string_view link) {
  std::string dir = devlink::DeviceDirectory();
  std::string path;
  if (!devlink::IsPrivateDirectory(dir, nullptr) ||
      !devlink::SocketPath(dir, std::string(link), &path)) {
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendRequest(int fd, DWORD code, const void* in, DWORD in_size, const void* out,
                 DWORD out_size) {
  uint32_t out_sent = devlink::SentOutputLength(code, out_size);
  std::vector<uint8_t> frame(devlink::REQUEST_HEADER_SIZE + in_size + out_sent);
  kv::PutLE32(frame.data(), code);
  kv::PutLE32(frame.data() + 4, in_size);
  kv::PutLE32(frame.data() + 8, out_size);
  kv::PutLE32(frame.data() + 12, out_sent);
  if (in_size > 0) std::memcpy(frame.data() + devlink::REQUEST_HEADER_SIZE, in, in_size);
  if (out_sent > 0) {
    std::memcpy(frame.data() + devlink::REQUEST_HEADER_SIZE + in_size, out, out_sent);
  }
  return devlink::WriteAll(fd, frame.data(), frame.size());
}

bool IsSocketLink(HandleObject* object) {
  return dynamic_cast<DeviceLinkObject*>(object) != nullptr;
}

}  // namespace

HANDLE OpenSocketLink(const char* name) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  std::string_view path(name);
  if (path.substr(0, DEVICE_PREFIX.size()) != DEVICE_PREFIX) return INVALID_HANDLE_VALUE;
  int fd = ConnectLink(path.substr(DEVICE_PREFIX.size()));
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto* link = new (std::nothrow) DeviceLinkObject;
  if (link == nullptr) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  link->fd = fd;
  return static_cast<HandleObject*>(link);
}

BOOL SocketLinkTransfer(HANDLE device, DWORD code, void* in, DWORD in_size, void* out,
                        DWORD out_size, DWORD* returned) {
  if (device == nullptr || device == INVALID_HANDLE_VALUE) return 0;
  auto* link = dynamic_cast<DeviceLinkObject*>(static_cast<HandleObject*>(device));
  if (link == nullptr || link->broken) return 0;
  if ((in_size > 0 && in == nullptr) || (out_size > 0 && out == nullptr) ||
      in_size > devlink::MAX_FRAME_PAYLOAD || out_size > devlink::MAX_FRAME_PAYLOAD) {
    return 0;
  }
  bool ok = false;
  if (!SendRequest(link->fd, code, in, in_size, out, out_size) ||
      !devlink::ReadResponse(link->fd, out, out_size, &ok, returned)) {
    // The stream is out of step from here on, so the link is done.
    link->broken = true;
    return 0;
  }
  return ok ? 1 : 0;
}

const link::Backend link::SOCKET_BACKEND = {OpenSocketLink, IsSocketLink, SocketLinkTransfer};

}  // namespace kvplat
