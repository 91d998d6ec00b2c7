// Kernel-object stand-ins behind the opaque HANDLE of the POSIX platform.
#pragma once

#include <cstdint>

namespace kvplat {

struct HandleObject {
  virtual ~HandleObject() = default;
  // Waits until the object is signalled; false on time-out.
  virtual bool Wait(uint32_t milliseconds) {
    (void)milliseconds;
    return false;
  }
};

}  // namespace kvplat
