// The ways a device link "\\.\q5102-N" is reached, behind one interface: the
// socket in the device directory (devlink_client.cpp) and an attached USB
// instrument (usb_link.cpp). CreateFileA picks one per open
// (devlink_dispatch.cpp); closing is deleting the handle object.
#pragma once

#include <string_view>

#include "platform/handle_object.h"
#include "platform/win32.h"

namespace kvplat::link {

struct Backend {
  // Opens the link `name` ("\\.\q5102-N"); INVALID_HANDLE_VALUE when it
  // cannot be reached.
  HANDLE (*open)(const char* name);
  // True when `object` was opened by this backend.
  bool (*owns)(HandleObject* object);
  // One driver transfer on a handle of this backend, as DeviceIoControl.
  BOOL (*transfer)(HANDLE device, DWORD code, void* in, DWORD in_size, void* out,
                   DWORD out_size, DWORD* returned);
};

extern const Backend SOCKET_BACKEND;
// Null when the build has no USB backend.
extern const Backend* const USB_BACKEND;

// Lets go at once of the attached instruments this copy of the platform
// holds without a user (it keeps them a while for the next open). A library
// that hands the instrument to another copy in the same process (the layer
// to KVHardDll) calls it, so the other can claim the interface.
void ReleaseIdleInstruments();

}  // namespace kvplat::link
