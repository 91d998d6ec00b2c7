// CreateFileA and DeviceIoControl of the POSIX platform: a device link is the
// socket q5102-N in the device directory when that exists, else the N-th
// attached USB instrument (unless KV_USB=0).
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/devlink.h"
#include "platform/link_backend.h"

namespace kvplat {
namespace {

constexpr std::string_view DEVICE_PREFIX = "\\\\.\\";

bool UsbEnabled() {
  const char* setting = std::getenv("KV_USB");
  return link::USB_BACKEND != nullptr && (setting == nullptr || std::strcmp(setting, "0") != 0);
}

// True when something named like the link exists in the device directory: a
// socket there always wins, even one nobody listens on.
bool SocketLinkExists(const char* name) {
  std::string_view path(name);
  if (path.substr(0, DEVICE_PREFIX.size()) != DEVICE_PREFIX) return false;
  std::string socket;
  if (!devlink::SocketPath(devlink::DeviceDirectory(),
                           std::string(path.substr(DEVICE_PREFIX.size())), &socket)) {
    return false;
  }
  struct stat info;
  return lstat(socket.c_str(), &info) == 0;
}

const link::Backend* BackendFor(const char* name) {
  if (SocketLinkExists(name) || !UsbEnabled()) return &link::SOCKET_BACKEND;
  return link::USB_BACKEND;
}

const link::Backend* OwnerOf(HANDLE device) {
  auto* object = static_cast<HandleObject*>(device);
  if (link::USB_BACKEND != nullptr && link::USB_BACKEND->owns(object)) return link::USB_BACKEND;
  return &link::SOCKET_BACKEND;
}

}  // namespace

HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  return BackendFor(name)->open(name);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_size, void* out,
                     DWORD out_size, DWORD* returned, void*) {
  if (device == nullptr || device == INVALID_HANDLE_VALUE) return 0;
  return OwnerOf(device)->transfer(device, code, in, in_size, out, out_size, returned);
}

}  // namespace kvplat
