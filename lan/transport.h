// LanTransport: WinSock start-up and shut-down per slot, the datagram
// primitives, and the LAN command pattern every export follows.
//
// Requests go to the slot's PeerAddress. A reply is the first datagram of 1
// (or the bytes its query reads) to MAX_REPLY_SIZE bytes found on the slot's
// socket that comes from the peer's address; one from another address is
// dropped, and one from the peer's address but another port moves the
// destination to that port. The protocol has no sequence numbers, so every
// datagram already waiting on the socket is discarded before a request goes
// out, and after a poll that gave up the next request first waits one more
// poll window for the late reply and drops it: a reply that comes up to that
// late, or comes twice, is not taken as the answer to a later request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "lan/connection.h"

namespace kvlan {

constexpr size_t MAX_REPLY_SIZE = 512;
constexpr int POLL_ATTEMPTS = 100;
constexpr uint32_t POLL_STEP_MS = 1;
// Receive buffer asked for at open, so a readout burst at line rate is not
// dropped while the caller sleeps between polls (the system may grant less).
constexpr int RECEIVE_BUFFER_SIZE = 4 * 1024 * 1024;

// Pause of the calling thread around the requests that need one.
constexpr uint32_t COMMAND_PAUSE_MS = 5;

using Reply = std::array<uint8_t, MAX_REPLY_SIZE>;

// Starts WinSock (2.2), creates a non-blocking UDP socket for the slot and
// sets the peer to `address` (dotted IPv4 text) and the low 16 bits of
// `port`. An open slot is closed first. 1 = open; 0 when the index or the
// text is unusable or WinSock cannot start (slot unchanged), or when the
// socket cannot be created (slot failed, start-up counted until closed).
uint16_t OpenConnection(uint32_t index, const char* address, uint32_t port);

// Closes the slot's socket and balances its start-up when it holds one.
// 1, or 0 for an index outside the table.
uint16_t CloseConnection(uint32_t index);

// Most datagrams DiscardWaiting drops in one go, so that a peer flooding the
// socket cannot hold a request back for ever.
constexpr int MAX_DISCARDED = 65536;

// Reads and drops what is waiting on the slot's socket (at most
// MAX_DISCARDED datagrams). When late datagrams are due (a poll gave up, or
// MarkLateDatagramsDue), it first waits one more poll window, POLL_ATTEMPTS
// steps of POLL_STEP_MS, dropping what arrives. Nothing for an index outside
// the table.
void DiscardWaiting(uint32_t index);

// Notes that datagrams the slot stopped waiting for may still arrive (a
// readout that broke off with its stream in flight).
void MarkLateDatagramsDue(uint32_t index);

// Drops what is waiting on the socket (DiscardWaiting), then one sendto to
// the peer. 1 when the whole datagram went out, else 0.
uint16_t SendDatagram(uint32_t index, const uint8_t* bytes, size_t length);

// One receive attempt into `buffer` (MAX_REPLY_SIZE bytes), which changes
// only when a reply is taken: a datagram from the peer's address of
// `min_length` to MAX_REPLY_SIZE bytes. True with its length when one was.
bool ReceiveDatagram(LanConnection& slot, uint8_t* buffer, size_t* length,
                     size_t min_length = 1);

// Up to POLL_ATTEMPTS receive attempts, POLL_STEP_MS apart, taking only a
// reply of at least `min_length` bytes. 1 when one arrived (its length in
// *length when given), 0 on time-out with `buffer` as it was.
uint16_t PollReply(uint32_t index, uint8_t* buffer, size_t min_length = 1,
                   size_t* length = nullptr);

// Pauses the calling thread (nothing for 0).
void Pause(uint32_t milliseconds);

// The one-byte datagram 0x27 that precedes most requests; nothing awaited.
void SendPrelude(uint32_t index);

// The command pattern: prelude, the request, then `pause_after_ms`.
// Returns the send result of the request; 0 at once, with nothing sent and
// no pause, for an index outside the table.
uint16_t SendRequest(uint32_t index, const uint8_t* bytes, size_t length,
                     uint32_t pause_after_ms = 0);
uint16_t SendRequest(uint32_t index, const kv::CommandPacket& packet,
                     uint32_t pause_after_ms = 0);

struct QueryPauses {
  uint32_t before_poll_ms = 0;
  uint32_t after_poll_ms = 0;
};

// The query pattern: prelude, the request, pause, `reply` zero-filled and
// polled once for a datagram of at least `reply_bytes` bytes (the bytes the
// caller reads from it), pause. Returns the poll result; `reply` reads as
// zeros when no reply came. An index outside the table gives 0 at once.
uint16_t Query(uint32_t index, const kv::CommandPacket& request, Reply& reply,
               QueryPauses pauses = {}, size_t reply_bytes = 1);

}  // namespace kvlan
