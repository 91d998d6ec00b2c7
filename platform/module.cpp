// GetModuleFileNameA of the POSIX platform: the running program's path.
#include <unistd.h>

#include <cstring>

#include "platform/win32.h"

namespace kvplat {

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (module != nullptr || buffer == nullptr || size == 0) return 0;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  auto length = static_cast<DWORD>(n);
  if (length >= size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  return length;
}

}  // namespace kvplat
