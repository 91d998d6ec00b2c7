// What tests may watch of the POSIX stand-ins: the datagrams sent and the
// pauses taken, in the order the calling code made them, and the WinSock
// start-up count. Nothing is watched until a test installs an observer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvplat::observe {

class Observer {
 public:
  virtual ~Observer() = default;
  // A datagram that sendto handed to the system, sent to IPv4 `address`
  // (network byte order) and `port` (host order).
  virtual void Sent(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length) = 0;
  // A Sleep of `milliseconds`, reported before the pause begins.
  virtual void Slept(uint32_t milliseconds) = 0;
};

// Installs `observer` (null removes it). The observer is called on the
// thread that sends or sleeps and must outlive its installation.
void SetObserver(Observer* observer);
Observer* CurrentObserver();

// Start-ups not yet balanced by WSACleanup.
int StartupCount();

}  // namespace kvplat::observe
