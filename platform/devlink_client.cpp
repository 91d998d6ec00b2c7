// The socket backend of the device link: a link is a Unix stream socket in
// the device directory (see devlink.h).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/le_bytes.h"
#include "platform/devlink.h"
#include "platform/handle_object.h"
#include "platform/link_backend.h"
#include "platform/link_call.h"
#include "platform/win32.h"

namespace kvplat {
namespace {

constexpr std::string_view DEVICE_PREFIX = "\\\\.\\";

// True when link I/O failed because its deadline passed.
bool Expired(const devlink::Deadline& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

struct DeviceLinkObject : HandleObject {
  int fd = -1;
  bool broken = false;
  int timeout_ms = devlink::DEFAULT_LINK_TIMEOUT_MS;
  std::string name;  // "\\.\q5102-N", the key of its time-out mark

  // Half-closes and waits (within the time-out) for the server to close its
  // side, so the server has seen this close before the caller can open the
  // link again. A broken link is out of step with its server, and a call that
  // timed out already would only wait again: both close at once.
  ~DeviceLinkObject() override {
    if (!broken && !LinkCallTimedOut(name)) {
      shutdown(fd, SHUT_WR);
      devlink::Deadline deadline = devlink::DeadlineAfter(timeout_ms);
      char sink;
      while (devlink::ReadAll(fd, &sink, 1, deadline)) {
      }
      if (Expired(deadline)) MarkLinkCallTimedOut(name);
    }
    close(fd);
  }
};

// Only a socket itself is a link: a symlink or any other file is refused.
bool IsSocketFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool ServedByTrustedPeer(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         devlink::IsTrustedPeer(peer.uid, getuid());
}

// A server that does not accept (its backlog full) refuses the open rather
// than blocking it: the socket is non-blocking, and every later call on it
// waits in poll with the link's time-out.
int ConnectLink(std::string_view link) {
  std::string dir = devlink::DeviceDirectory();
  std::string path;
  if (!devlink::IsPrivateDirectory(dir, nullptr) ||
      !devlink::SocketPath(dir, std::string(link), &path) || !IsSocketFile(path)) {
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !ServedByTrustedPeer(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendRequest(int fd, DWORD code, const void* in, DWORD in_size, const void* out,
                 DWORD out_size, const devlink::Deadline& deadline) {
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
  return devlink::WriteAll(fd, frame.data(), frame.size(), deadline);
}

bool IsSocketLink(HandleObject* object) {
  return dynamic_cast<DeviceLinkObject*>(object) != nullptr;
}

}  // namespace

HANDLE OpenSocketLink(const char* name) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  std::string_view path(name);
  if (path.substr(0, DEVICE_PREFIX.size()) != DEVICE_PREFIX || LinkCallTimedOut(path)) {
    return INVALID_HANDLE_VALUE;
  }
  int fd = ConnectLink(path.substr(DEVICE_PREFIX.size()));
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto* link = new (std::nothrow) DeviceLinkObject;
  if (link == nullptr) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  link->fd = fd;
  link->timeout_ms = devlink::LinkTimeoutMs();
  link->name = path;
  return static_cast<HandleObject*>(link);
}

BOOL SocketLinkTransfer(HANDLE device, DWORD code, void* in, DWORD in_size, void* out,
                        DWORD out_size, DWORD* returned) {
  if (device == nullptr || device == INVALID_HANDLE_VALUE) return 0;
  auto* link = dynamic_cast<DeviceLinkObject*>(static_cast<HandleObject*>(device));
  if (link == nullptr || link->broken || LinkCallTimedOut(link->name)) return 0;
  if ((in_size > 0 && in == nullptr) || (out_size > 0 && out == nullptr) ||
      in_size > devlink::MAX_FRAME_PAYLOAD || out_size > devlink::MAX_FRAME_PAYLOAD) {
    return 0;
  }
  bool ok = false;
  devlink::Deadline deadline = devlink::DeadlineAfter(link->timeout_ms);
  bool exchanged = SendRequest(link->fd, code, in, in_size, out, out_size, deadline);
  if (exchanged) {
    deadline = devlink::DeadlineAfter(link->timeout_ms);
    exchanged = devlink::ReadResponse(link->fd, out, out_size, &ok, returned, deadline);
  }
  if (!exchanged) {
    // Failed, timed out or cut off: the stream is out of step from here on,
    // so the link is done. A time-out also ends the rest of the call.
    link->broken = true;
    if (Expired(deadline)) MarkLinkCallTimedOut(link->name);
    return 0;
  }
  return ok ? 1 : 0;
}

const link::Backend link::SOCKET_BACKEND = {OpenSocketLink, IsSocketLink, SocketLinkTransfer};

}  // namespace kvplat
