// The layer's own sample readout over LAN, for links that lose, duplicate,
// delay or reorder datagrams.
//
// Sample datagrams carry no position, and the instrument acknowledges none of
// the read commands. Every exchange (its read start, read length and 0x05
// request) runs on a socket of its own, so nothing late from an earlier
// exchange can arrive in it. The first round reads the record in small
// windows; a window's stream counts only when exactly the datagrams asked
// for arrived, whole, and it then witnesses the content of each of its
// positions. Later rounds ask for each position still open in an exchange
// of one datagram, several exchanges in flight on sockets of their own: a
// lone datagram cannot be reordered or shifted within its stream. A
// position is taken when two exchanges of kinds that confirm each other
// agree on it byte for byte. The kinds are a window, a lone datagram asked
// from the first open position up with a read length of one and an eighth
// datagrams, and one asked from the last down with a read length of one and
// a half; a window and a descending read do not confirm each other. A fault
// puts another position's bytes in a slot: a lost read start the bytes where
// the last read left the instrument, a doubled 0x05 request with its first
// datagram lost the bytes one read length on, a lost and a duplicated
// datagram in one window a shifted stream. The kinds that confirm each other
// are misled to different places. Rounds are bounded and end within the
// time-out.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/command_packet.h"
#include "readout/sample_groups.h"

namespace kvlayer {

constexpr size_t LAN_DATAGRAM_BYTES = 512;
constexpr uint32_t LAN_DATAGRAM_GROUPS = LAN_DATAGRAM_BYTES / 4;

using LanClock = std::chrono::steady_clock;

// One conversation with the instrument at a time. Begin opens an exchange:
// datagrams that answer an earlier exchange never arrive in a later one.
class DatagramLink {
 public:
  virtual ~DatagramLink() = default;
  // A new exchange; false when the link cannot make one.
  virtual bool Begin() = 0;
  // Another link to the same instrument whose exchanges run beside this
  // one's (its datagrams never arrive here); null when none can be had.
  virtual std::unique_ptr<DatagramLink> Fork() = 0;
  // One request datagram to the instrument; false when it did not go out.
  virtual bool Send(const uint8_t* bytes, size_t size) = 0;
  // Waits up to `wait` for one datagram from the instrument and copies up to
  // LAN_DATAGRAM_BYTES of it into `buffer`. Its full size (which may exceed
  // the buffer), or -1 when none came.
  virtual long Receive(uint8_t* buffer, LanClock::duration wait) = 0;
};

// What a read came to.
struct LanReadResult {
  bool complete = false;     // every position has two agreeing witnesses
  uint32_t lost = 0;         // datagram positions left without them
  uint32_t exchanges = 0;    // windows asked for, first asks and re-asks
  uint32_t rounds = 0;
  bool silent = false;       // it ended because nothing came for the whole time-out
};

// Datagrams per window of the first round, chosen from the round trip and
// the pace of the stream within these bounds: enough to spread a window's
// fixed cost (a round trip and its requests), few so a loss wastes little.
struct WindowBounds {
  uint32_t least = 8;
  uint32_t most = 64;
};

class LanReader {
 public:
  // `timeout`: how long a reply is waited for before its request counts as
  // lost, and how long a read may go on beyond its first round.
  LanReader(DatagramLink& link, LanClock::duration timeout, WindowBounds bounds = {});

  // Sends `query` (on an exchange of its own) and asks again until a reply
  // of at least `reply_bytes` bytes comes into `reply` (LAN_DATAGRAM_BYTES),
  // or the time-out passes. False when none came.
  bool Ask(const kv::CommandPacket& query, size_t reply_bytes, uint8_t* reply);

  // Sends `command`, which has no reply, COMMAND_COPIES times on an exchange
  // of its own (only for idempotent commands). False when none went out.
  bool Command(const kv::CommandPacket& command);

  // The trigger address (query 0x17) by Ask. False when no reply came.
  bool TriggerAddress(uint32_t* address);

  // Reads `datagrams` datagrams of sample groups from `start` (a read-start
  // value as the 0x13 request takes it, two's complement when negative) into
  // `sinks`, datagram n at stream position n * 128. Only positions with two
  // agreeing witnesses are written.
  LanReadResult Read(uint32_t start, uint32_t datagrams, const kv::StreamSinks& sinks);

  // How long the instrument took to answer, smoothed (for tests and benches).
  LanClock::duration round_trip() const { return srtt_; }

 private:
  // How a witness was asked for; only some kinds confirm each other.
  enum Kind : uint8_t { WINDOW, ASCENDING, DESCENDING, KINDS };
  using Datagram = std::array<uint8_t, LAN_DATAGRAM_BYTES>;
  // Which kinds of witness a position has so far (the latest of each is in
  // its kind's store at the position's index).
  struct Slot {
    std::array<bool, KINDS> has{};
    bool taken = false;
  };
  // The witnesses of one read, a store per kind, each made on first use.
  struct Witnesses {
    std::vector<Slot> slots;
    std::array<std::vector<Datagram>, KINDS> seen;
    Datagram& At(Kind kind, uint32_t index);
    // The slot has an ascending witness (or was taken) and it holds
    // `bytes`: what places the datagrams of a window that came short.
    bool AscendingHolds(uint32_t index, const Datagram& bytes) const;
  };
  // One exchange for slots [first, first + count) of the read from `start`;
  // true when the stream was whole (exactly `count` full datagrams).
  bool ReadWindow(uint32_t start, uint32_t first, uint32_t count, Witnesses& w,
                  const kv::StreamSinks& sinks);
  // Lone-datagram exchanges for the open slots, LANES of them in flight,
  // from the first slot up or (`descending`) from the last down.
  void ReadSingles(uint32_t start, Witnesses& w, const kv::StreamSinks& sinks,
                   LanClock::time_point deadline, bool descending);
  // Takes `bytes` as a witness of slot `index`; it is written into the
  // sinks when a witness of another kind agrees with it.
  void Witness(uint32_t index, const uint8_t* bytes, Kind kind, Witnesses& w, const kv::StreamSinks& sinks);
  // Read start, read length (`groups` sample groups) and 0x05 request.
  void SendRead(DatagramLink& link, uint32_t start, uint32_t groups, int copies);
  // Writes the agreed `bytes` of slot `index` into the sinks.
  void Take(uint32_t index, const uint8_t* bytes, Witnesses& w, const kv::StreamSinks& sinks);
  // Places the datagrams of windows that came short by the ascending witnesses.
  void Salvage(Witnesses& w, const kv::StreamSinks& sinks);
  LanClock::duration LaneWait() const;
  bool SendRequest(DatagramLink& link, const kv::CommandPacket& packet);
  // Waits for the first datagram of a reply: the smoothed round trip with
  // margin, never longer than the time-out.
  LanClock::duration ReplyWait() const;
  LanClock::duration GapWait() const;
  void NoteRoundTrip(LanClock::duration sample);
  void NoteGap(LanClock::duration gap);
  void NoteSilence();
  // Datagrams per window: a stream of about two round trips, within bounds.
  uint32_t WindowDatagrams() const;

  DatagramLink& link_;
  LanClock::duration timeout_;
  WindowBounds bounds_;
  LanClock::duration srtt_{};
  LanClock::duration rttvar_{};
  LanClock::duration gap_{};  // smoothed time between datagrams of a stream
  int backoff_ = 1;
  bool timed_ = false;
  LanClock::time_point heard_{};  // when the instrument last sent anything
  // A window's stream that ended early: the datagrams that came, in order,
  // for positions [first, end).
  struct ShortStream {
    uint32_t first;
    uint32_t end;
    std::vector<Datagram> datagrams;
  };
  std::vector<Datagram> stream_;
  std::vector<ShortStream> short_;
  LanClock::duration lane_rtt_{};  // smoothed latency of lone datagrams in flight
  std::vector<std::unique_ptr<DatagramLink>> lanes_;
};

}  // namespace kvlayer
