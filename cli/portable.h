// What kvscope needs from the platform beyond the SDK: name resolution, the
// words that tell a user where a USB instrument is looked for, and the
// calling convention of adapters that stand in the export tables.
#pragma once

#if defined(_WIN32) && defined(__GNUC__)
#define KV_LAMBDA_CALL __attribute__((stdcall))
#else
#define KV_LAMBDA_CALL
#endif

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>

namespace kvscope {
// Name resolution needs WinSock started in the process; started once at
// load and kept until the program ends.
inline const bool NETWORK_STARTED = [] {
  WSADATA data;
  return WSAStartup(0x0202, &data) == 0;
}();

inline constexpr const char* USB_LINK_HINT =
    " (is the instrument plugged in and its USB driver installed? the driver's link is "
    "\\\\.\\q5102-N)";
}  // namespace kvscope
#else
#include <arpa/inet.h>
#include <netdb.h>

namespace kvscope {
inline constexpr const char* USB_LINK_HINT =
    " (is kvsim running? device links are looked for in $KV_DEVICE_DIR, "
    "$XDG_RUNTIME_DIR/q5102 or /tmp/q5102-<uid>)";
}  // namespace kvscope
#endif
