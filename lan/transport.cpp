#include "lan/transport.h"

#include <cstring>

#include "common/protocol_codes.h"
#include "platform/win32.h"

namespace kvlan {
namespace {

constexpr uint16_t WINSOCK_VERSION = 0x0202;

using kvplat::SOCKET;

// Closes the slot's socket when it holds one (a failed slot holds
// INVALID_SOCKET, whose close fails harmlessly) and balances its start-up.
void ReleaseSlot(LanConnection& slot) {
  if (slot.SocketHandle == 0) return;
  kvplat::closesocket(slot.SocketHandle);
  kvplat::WSACleanup();
  slot.SocketHandle = 0;
}

// Reads and drops what is waiting on the socket, at most MAX_DISCARDED
// datagrams. A datagram larger than the one-byte sink is consumed all the
// same and reported as too large; only "nothing waiting" or an error ends it.
void DropQueued(LanConnection& slot) {
  char sink;
  for (int dropped = 0; dropped < MAX_DISCARDED; ++dropped) {
    if (kvplat::recvfrom(slot.SocketHandle, &sink, 1, 0, nullptr, nullptr) < 0 &&
        kvplat::WSAGetLastError() != kvplat::WSAEMSGSIZE) {
      return;
    }
  }
}

}  // namespace

void Pause(uint32_t milliseconds) {
  if (milliseconds != 0) kvplat::Sleep(milliseconds);
}

uint16_t OpenConnection(uint32_t index, const char* address, uint32_t port) {
  LanConnection* slot = ConnectionSlot(index);
  if (slot == nullptr || address == nullptr) return 0;
  kvplat::WSADATA data;
  if (kvplat::WSAStartup(WINSOCK_VERSION, &data) != 0) return 0;
  ReleaseSlot(*slot);
  slot->SocketHandle = kvplat::socket(kvplat::AF_INET, kvplat::SOCK_DGRAM, kvplat::IPPROTO_UDP);
  if (slot->SocketHandle == kvplat::INVALID_SOCKET) return 0;
  kvplat::u_long non_blocking = 1;
  kvplat::ioctlsocket(slot->SocketHandle, kvplat::FIONBIO, &non_blocking);
  int receive_buffer = RECEIVE_BUFFER_SIZE;
  kvplat::setsockopt(slot->SocketHandle, kvplat::SOL_SOCKET, kvplat::SO_RCVBUF,
                     reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
  slot->LateDatagramsDue = false;
  slot->PeerAddress = {};
  slot->PeerAddress.sin_family = kvplat::AF_INET;
  slot->PeerAddress.sin_port = kvplat::htons(static_cast<uint16_t>(port));
  slot->PeerAddress.sin_addr.s_addr = kvplat::inet_addr(address);
  return 1;
}

uint16_t CloseConnection(uint32_t index) {
  LanConnection* slot = ConnectionSlot(index);
  if (slot == nullptr) return 0;
  ReleaseSlot(*slot);
  return 1;
}

void DiscardWaiting(uint32_t index) {
  LanConnection* slot = ConnectionSlot(index);
  if (slot == nullptr || slot->SocketHandle == 0) return;
  if (slot->LateDatagramsDue) {
    // A reply slower than its poll would otherwise arrive while the next
    // request is polled, and pass for its answer.
    for (int step = 0; step < POLL_ATTEMPTS; ++step) {
      DropQueued(*slot);
      kvplat::Sleep(POLL_STEP_MS);
    }
    slot->LateDatagramsDue = false;
  }
  DropQueued(*slot);
}

void MarkLateDatagramsDue(uint32_t index) {
  if (LanConnection* slot = ConnectionSlot(index)) slot->LateDatagramsDue = true;
}

uint16_t SendDatagram(uint32_t index, const uint8_t* bytes, size_t length) {
  LanConnection* slot = ConnectionSlot(index);
  if (slot == nullptr) return 0;
  DiscardWaiting(index);
  int sent = kvplat::sendto(slot->SocketHandle, reinterpret_cast<const char*>(bytes),
                            static_cast<int>(length), 0,
                            reinterpret_cast<const kvplat::sockaddr*>(&slot->PeerAddress),
                            sizeof slot->PeerAddress);
  return sent > 0 && static_cast<size_t>(sent) <= length ? 1 : 0;
}

bool ReceiveDatagram(LanConnection& slot, uint8_t* buffer, size_t* length, size_t min_length) {
  // Received apart first: a datagram that is not a reply must not touch the caller's buffer.
  uint8_t datagram[MAX_REPLY_SIZE];
  kvplat::sockaddr_in from{};
  int from_length = sizeof from;
  int received = kvplat::recvfrom(slot.SocketHandle, reinterpret_cast<char*>(datagram),
                                  MAX_REPLY_SIZE, 0, reinterpret_cast<kvplat::sockaddr*>(&from),
                                  &from_length);
  if (received < 1 || static_cast<size_t>(received) < min_length) return false;
  if (from.sin_addr.s_addr != slot.PeerAddress.sin_addr.s_addr) return false;
  slot.PeerAddress.sin_port = from.sin_port;
  std::memcpy(buffer, datagram, static_cast<size_t>(received));
  *length = static_cast<size_t>(received);
  return true;
}

uint16_t PollReply(uint32_t index, uint8_t* buffer, size_t min_length, size_t* length) {
  LanConnection* slot = ConnectionSlot(index);
  if (slot == nullptr) return 0;
  for (int attempt = 0; attempt < POLL_ATTEMPTS; ++attempt) {
    size_t taken = 0;
    if (ReceiveDatagram(*slot, buffer, &taken, min_length)) {
      if (length != nullptr) *length = taken;
      return 1;
    }
    kvplat::Sleep(POLL_STEP_MS);
  }
  slot->LateDatagramsDue = true;
  return 0;
}

void SendPrelude(uint32_t index) { SendDatagram(index, &kv::LAN_PRELUDE, 1); }

uint16_t SendRequest(uint32_t index, const uint8_t* bytes, size_t length,
                     uint32_t pause_after_ms) {
  if (ConnectionSlot(index) == nullptr) return 0;
  SendPrelude(index);
  uint16_t sent = SendDatagram(index, bytes, length);
  Pause(pause_after_ms);
  return sent;
}

uint16_t SendRequest(uint32_t index, const kv::CommandPacket& packet, uint32_t pause_after_ms) {
  return SendRequest(index, packet.data(), packet.size(), pause_after_ms);
}

uint16_t Query(uint32_t index, const kv::CommandPacket& request, Reply& reply,
               QueryPauses pauses, size_t reply_bytes) {
  reply.fill(0);
  if (ConnectionSlot(index) == nullptr) return 0;
  SendRequest(index, request, pauses.before_poll_ms);
  uint16_t replied = PollReply(index, reply.data(), reply_bytes);
  Pause(pauses.after_poll_ms);
  return replied;
}

}  // namespace kvlan
