// The process-wide table of LAN connection slots, one per DeviceIndex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/winsock.h"

namespace kvlan {

constexpr uint16_t MAX_LAN_CONNECTIONS = 32;

// One slot of the connection table: the UDP socket of one instrument and the
// address its requests go to. Closed while SocketHandle is 0; INVALID_SOCKET
// after a socket creation that failed. Destroying a slot neither closes its
// socket nor shuts WinSock down: the application closes what it opened.
class LanConnection {
 public:
  virtual ~LanConnection();

  kvplat::SOCKET SocketHandle = 0;
  // Family AF_INET, port in network byte order, IPv4 address, 8 zero bytes.
  kvplat::sockaddr_in PeerAddress{};
  // A poll gave up (or a readout broke off) and what it waited for may still
  // arrive: the next request first lets it come and drops it.
  bool LateDatagramsDue = false;
};

// The slot of a DeviceIndex (low 16 bits count), or null when it lies
// outside the table.
LanConnection* ConnectionSlot(uint32_t device_index);

}  // namespace kvlan
