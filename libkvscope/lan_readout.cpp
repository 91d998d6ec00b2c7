#include "libkvscope/lan_readout.h"

#include <algorithm>
#include <cstring>

#include "common/protocol_codes.h"
#include "common/readout_packets.h"

namespace kvlayer {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A window's stream should take about this many round trips.
constexpr int WINDOW_ROUND_TRIPS = 2;
// Rounds over the windows still missing positions: two to witness each
// position, the rest to mend what was lost.
constexpr unsigned MAX_ROUNDS = 24;
// After the two witnessing rounds, the re-asking rounds may take this many
// times as long as those did, plus the time-out.
constexpr int MENDING_SHARE = 2;
// Copies of each read-start and read-length request: they are idempotent,
// and one lost copy then neither wastes the read nor lets it start where the
// instrument's last read left off.
constexpr int COMMAND_COPIES = 2;
constexpr auto MIN_REPLY_WAIT = milliseconds(1);
constexpr auto MIN_GAP_WAIT = microseconds(300);
// A stream has ended when nothing came for this many of its usual gaps.
constexpr int GAP_FACTOR = 8;
constexpr size_t TRIGGER_ADDRESS_BYTES = 3;
// The first wait for a reply, before a round trip is known, is this share
// of the time-out.
constexpr int UNTIMED_SHARE = 4;
// Lone-datagram exchanges in flight at once: enough to keep the line busy
// across a round trip, few enough that the requests fit the instrument's
// receive queue.
constexpr size_t LANES = 16;
// A lone datagram is lost when it takes this many times the usual latency.
constexpr int LANE_MARGIN = 4;
// The shortest window: in a shorter one a doubled 0x05 request that cuts
// its first stream short moves the rest one datagram on (with one datagram
// lost), where an ascending lone read misled alike lands.
constexpr uint32_t LEAST_WITNESS_WINDOW = 3;
// Read lengths of the lone kinds, in sample groups. A lone read misled by a
// fault brings the bytes of another position: one read length on (a doubled
// 0x05 request), or where the read before it left the instrument's pointer
// (a lost read start): below it when ascending, above when descending. The
// lengths' odd fractions of a datagram (an eighth, a half) keep the places
// one kind is misled to apart from the other's.
constexpr uint32_t ASCENDING_GROUPS = LAN_DATAGRAM_GROUPS * 9 / 8;
constexpr uint32_t DESCENDING_GROUPS = LAN_DATAGRAM_GROUPS * 3 / 2;
// Before a lone round the read pointer is moved this far outside the record
// (below it for the ascending kind, above for the descending), by a further
// three eighths of a datagram: the round's first read, should its start be
// lost, brings bytes no witness of the other kind is misled to.
constexpr uint32_t FENCE_DATAGRAMS = 64;
constexpr uint32_t FENCE_GROUPS = FENCE_DATAGRAMS * LAN_DATAGRAM_GROUPS + LAN_DATAGRAM_GROUPS * 3 / 8;

}  // namespace

LanReader::LanReader(DatagramLink& link, LanClock::duration timeout, WindowBounds bounds)
    : link_(link), timeout_(timeout), bounds_(bounds) {
  bounds_.least = std::max(bounds_.least, LEAST_WITNESS_WINDOW);
  bounds_.most = std::max(bounds_.most, bounds_.least);
}

bool LanReader::SendRequest(DatagramLink& link, const kv::CommandPacket& packet) {
  link.Send(&kv::LAN_PRELUDE, 1);
  return link.Send(packet.data(), packet.size());
}

LanReader::Datagram& LanReader::Witnesses::At(Kind kind, uint32_t index) {
  std::vector<Datagram>& store = seen[kind];
  if (store.empty()) store.resize(slots.size());
  return store[index];
}

bool LanReader::Witnesses::AscendingHolds(uint32_t index, const Datagram& bytes) const {
  return slots[index].has[ASCENDING] && seen[ASCENDING][index] == bytes;
}

void LanReader::SendRead(DatagramLink& link, uint32_t start, uint32_t groups, int copies) {
  kv::CommandPacket read_start = kv::ReadStartPacket(start);
  kv::CommandPacket read_length = kv::ReadLengthPacket(groups * 2);
  for (int copy = 0; copy < copies; ++copy) {
    SendRequest(link, read_start);
    SendRequest(link, read_length);
  }
  SendRequest(link, kv::ReadSamplesPacket());
}

void LanReader::Witness(uint32_t index, const uint8_t* bytes, Kind kind, Witnesses& w,
                        const kv::StreamSinks& sinks) {
  // Which kinds confirm each other: never one kind alone, and never a window
  // and a descending read. A window that lost a datagram after a doubled
  // 0x05 request cut its first stream short holds positions a window on, as
  // a descending read after a lost read of the position above may.
  static constexpr bool CONFIRMS[KINDS][KINDS] = {
      {false, true, false}, {true, false, true}, {false, true, false}};
  Slot& slot = w.slots[index];
  if (slot.taken) return;
  for (Kind other : {WINDOW, ASCENDING, DESCENDING}) {
    if (CONFIRMS[kind][other] && slot.has[other] &&
        std::memcmp(w.seen[other][index].data(), bytes, LAN_DATAGRAM_BYTES) == 0) {
      Take(index, bytes, w, sinks);
      return;
    }
  }
  std::memcpy(w.At(kind, index).data(), bytes, LAN_DATAGRAM_BYTES);
  slot.has[kind] = true;
}

void LanReader::Take(uint32_t index, const uint8_t* bytes, Witnesses& w, const kv::StreamSinks& sinks) {
  Slot& slot = w.slots[index];
  slot.taken = true;
  // What later placements of short windows compare with.
  std::memcpy(w.At(ASCENDING, index).data(), bytes, LAN_DATAGRAM_BYTES);
  slot.has[ASCENDING] = true;
  kv::SplitSampleGroups(bytes, LAN_DATAGRAM_GROUPS, sinks, static_cast<size_t>(index) * LAN_DATAGRAM_GROUPS);
}

void LanReader::Salvage(Witnesses& w, const kv::StreamSinks& sinks) {
  for (const ShortStream& stream : short_) {
    // Only once every position of the stretch has an ascending witness.
    bool known = true;
    for (uint32_t slot = stream.first; slot < stream.end && known; ++slot) known = w.slots[slot].has[ASCENDING];
    if (!known) continue;
    // Datagram i of a stream that lost `missing` lies at one of the positions
    // first + i to first + i + missing. It is placed only where exactly one
    // of them has a lone witness with its bytes: a lone datagram read from a
    // stale start holds a neighbour's bytes, and would otherwise draw it to
    // the wrong place. The stream counts only when every datagram is placed,
    // in order.
    auto arrived = static_cast<uint32_t>(stream.datagrams.size());
    uint32_t missing = stream.end - stream.first - arrived;
    std::vector<uint32_t> placed;
    for (uint32_t i = 0; i < arrived; ++i) {
      uint32_t found = 0, at = 0;
      for (uint32_t slot = stream.first + i; slot <= stream.first + i + missing; ++slot) {
        if (w.AscendingHolds(slot, stream.datagrams[i])) ++found, at = slot;
      }
      if (found != 1 || (!placed.empty() && at <= placed.back())) break;
      placed.push_back(at);
    }
    if (placed.size() != arrived) continue;
    for (uint32_t i = 0; i < arrived; ++i) {
      if (!w.slots[placed[i]].taken) Take(placed[i], stream.datagrams[i].data(), w, sinks);
    }
  }
}

namespace {

// Two equal neighbours in a stream may be one datagram doubled on the way,
// which shifts all that follow: such a stream witnesses nothing.
bool HasEqualNeighbours(const std::vector<std::array<uint8_t, LAN_DATAGRAM_BYTES>>& stream, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    if (stream[i] == stream[i - 1]) return true;
  }
  return false;
}

}  // namespace

LanClock::duration LanReader::ReplyWait() const {
  // Before any round trip is known: a share of the time-out, so a lost
  // request can be asked again within it (the wait doubles each time).
  if (!timed_) return std::min(timeout_, timeout_ / UNTIMED_SHARE * backoff_);
  LanClock::duration wait = std::max<LanClock::duration>(srtt_ + 4 * rttvar_, MIN_REPLY_WAIT);
  return std::min(wait * backoff_, timeout_);
}

LanClock::duration LanReader::LaneWait() const {
  // Lone datagrams queue behind each other at the instrument: their own
  // latency, with margin, and never less than a reply's.
  return std::min(std::max<LanClock::duration>(LANE_MARGIN * lane_rtt_, ReplyWait()), timeout_);
}

LanClock::duration LanReader::GapWait() const {
  return std::min<LanClock::duration>(std::max<LanClock::duration>(GAP_FACTOR * gap_, MIN_GAP_WAIT),
                                      ReplyWait());
}

void LanReader::NoteRoundTrip(LanClock::duration sample) {
  backoff_ = 1;
  if (!timed_) {
    srtt_ = sample;
    rttvar_ = sample / 2;
    timed_ = true;
    return;
  }
  LanClock::duration error = sample > srtt_ ? sample - srtt_ : srtt_ - sample;
  rttvar_ = (3 * rttvar_ + error) / 4;
  srtt_ = (7 * srtt_ + sample) / 8;
}

void LanReader::NoteGap(LanClock::duration gap) {
  gap_ = gap_.count() == 0 ? gap : (7 * gap_ + gap) / 8;
}

void LanReader::NoteSilence() {
  // A reply that did not come in time: wait longer next time, up to the time-out.
  if (ReplyWait() < timeout_) backoff_ *= 2;
}

uint32_t LanReader::WindowDatagrams() const {
  if (!timed_ || gap_.count() == 0) return bounds_.least;
  auto wanted = WINDOW_ROUND_TRIPS * srtt_ / gap_;
  return static_cast<uint32_t>(std::clamp<decltype(wanted)>(wanted, bounds_.least, bounds_.most));
}

bool LanReader::Ask(const kv::CommandPacket& query, size_t reply_bytes, uint8_t* reply) {
  auto deadline = LanClock::now() + timeout_;
  do {
    if (!link_.Begin()) return false;
    auto sent = LanClock::now();
    SendRequest(link_, query);
    auto wait = std::min(ReplyWait(), std::max<LanClock::duration>(deadline - sent, MIN_REPLY_WAIT));
    long size = link_.Receive(reply, wait);
    if (size >= static_cast<long>(reply_bytes)) {
      NoteRoundTrip(LanClock::now() - sent);
      return true;
    }
    NoteSilence();
  } while (LanClock::now() < deadline);
  return false;
}

bool LanReader::Command(const kv::CommandPacket& command) {
  if (!link_.Begin()) return false;
  bool sent = false;
  for (int copy = 0; copy < COMMAND_COPIES; ++copy) sent = SendRequest(link_, command) || sent;
  return sent;
}

bool LanReader::TriggerAddress(uint32_t* address) {
  uint8_t reply[LAN_DATAGRAM_BYTES] = {};
  if (!Ask(kv::QueryPacket(kv::QUERY_TRIGGER_ADDRESS), TRIGGER_ADDRESS_BYTES, reply)) return false;
  *address = kv::TriggerAddressFromReply(reply);
  return true;
}

bool LanReader::ReadWindow(uint32_t start, uint32_t first, uint32_t count, Witnesses& w,
                           const kv::StreamSinks& sinks) {
  if (!link_.Begin()) return false;
  auto sent = LanClock::now();
  SendRead(link_, start + first * LAN_DATAGRAM_GROUPS, count * LAN_DATAGRAM_GROUPS, COMMAND_COPIES);
  stream_.resize(count);
  bool whole = true;
  auto last = sent;
  for (uint32_t arrived = 0; arrived < count; ++arrived) {
    long size = link_.Receive(stream_[arrived].data(), arrived == 0 ? ReplyWait() : GapWait());
    if (size < 0) {
      if (arrived == 0) NoteSilence();
      // A whole stream that ended early lost datagrams somewhere: once the
      // lone datagrams are known, what did arrive may still find its places.
      if (arrived > 0 && whole && !HasEqualNeighbours(stream_, arrived)) {
        short_.push_back({first, first + count, {stream_.begin(), stream_.begin() + arrived}});
      }
      return false;
    }
    auto now = LanClock::now();
    if (arrived == 0) {
      NoteRoundTrip(now - sent);
    } else {
      NoteGap(now - last);
    }
    last = now;
    heard_ = now;
    // A short or long datagram still holds its place in the stream, but
    // the stream no longer witnesses anything.
    if (size != static_cast<long>(LAN_DATAGRAM_BYTES)) whole = false;
  }
  if (!whole || HasEqualNeighbours(stream_, count)) return false;
  // A datagram after the last means the 0x05 request arrived twice and the
  // instrument streamed on: with one of the first stream lost, the count
  // still came right but every position after the loss holds its successor.
  std::array<uint8_t, LAN_DATAGRAM_BYTES> surplus;
  if (link_.Receive(surplus.data(), GapWait()) >= 0) return false;
  for (uint32_t i = 0; i < count; ++i) Witness(first + i, stream_[i].data(), WINDOW, w, sinks);
  return true;
}

void LanReader::ReadSingles(uint32_t start, Witnesses& w, const kv::StreamSinks& sinks,
                            LanClock::time_point deadline, bool descending) {
  const Kind kind = descending ? DESCENDING : ASCENDING;
  const uint32_t groups = descending ? DESCENDING_GROUPS : ASCENDING_GROUPS;
  while (lanes_.size() < LANES) {
    std::unique_ptr<DatagramLink> lane = link_.Fork();
    if (!lane) break;
    lanes_.push_back(std::move(lane));
  }
  // Without a socket to spare, one exchange at a time on the reader's own.
  struct Lane {
    DatagramLink* link = nullptr;
    uint32_t slot = 0;
    LanClock::time_point sent{};
    bool busy = false;
  };
  std::array<Lane, LANES> lanes{};
  size_t lane_count = std::max<size_t>(lanes_.size(), 1);
  lanes[0].link = &link_;
  for (size_t i = 0; i < lanes_.size(); ++i) lanes[i].link = lanes_[i].get();
  uint8_t datagram[LAN_DATAGRAM_BYTES];
  uint32_t next = 0;
  auto total = static_cast<uint32_t>(w.slots.size());
  const uint32_t fence = descending ? start + total * LAN_DATAGRAM_GROUPS + FENCE_GROUPS : start - FENCE_GROUPS;
  bool fenced = false;
  bool heard_any = false;
  for (;;) {
    // Every idle lane asks for the next open position.
    size_t busy = 0;
    for (size_t l = 0; l < lane_count; ++l) {
      Lane& lane = lanes[l];
      while (!lane.busy && next < total) {
        uint32_t slot = descending ? total - 1 - next++ : next++;
        if (w.slots[slot].taken || !lane.link->Begin()) continue;
        lane = {lane.link, slot, LanClock::now(), true};
        for (int copy = 0; copy < COMMAND_COPIES && !fenced; ++copy) {
          SendRequest(*lane.link, kv::ReadStartPacket(fence));
        }
        fenced = true;  // once, ahead of the round's first read
        // Two copies of the start: a lone read from a stale start brings
        // other bytes, which could meet a witness misled alike.
        SendRead(*lane.link, start + slot * LAN_DATAGRAM_GROUPS, groups, COMMAND_COPIES);
      }
      busy += lane.busy;
    }
    if (busy == 0) break;
    // Waits a little for the oldest, then takes whatever has come on any lane.
    Lane* oldest = nullptr;
    for (size_t l = 0; l < lane_count; ++l) {
      if (lanes[l].busy && (oldest == nullptr || lanes[l].sent < oldest->sent)) oldest = &lanes[l];
    }
    auto wait = std::clamp<LanClock::duration>(oldest->sent + LaneWait() - LanClock::now(), {},
                                               MIN_GAP_WAIT);
    for (size_t l = 0; l < lane_count; ++l) {
      Lane& lane = lanes[l];
      if (!lane.busy) continue;
      long size = lane.link->Receive(datagram, &lane == oldest ? wait : LanClock::duration{});
      auto now = LanClock::now();
      if (size >= 0) {
        heard_ = now;
        heard_any = true;
        lane.busy = false;
        auto latency = now - lane.sent;
        lane_rtt_ = lane_rtt_.count() == 0 ? latency : (7 * lane_rtt_ + latency) / 8;
        if (size == static_cast<long>(LAN_DATAGRAM_BYTES)) Witness(lane.slot, datagram, kind, w, sinks);
      } else if (now - lane.sent > LaneWait()) {
        lane.busy = false;  // lost: asked again in the next round
      }
    }
    auto now = LanClock::now();
    if (now - heard_ > timeout_ || now > deadline) return;
  }
  if (!heard_any) NoteSilence();
}

LanReadResult LanReader::Read(uint32_t start, uint32_t datagrams, const kv::StreamSinks& sinks) {
  LanReadResult result;
  Witnesses w;
  w.slots.resize(datagrams);
  short_.clear();
  auto began = LanClock::now();
  heard_ = began;
  auto deadline = LanClock::time_point::max();
  auto open = [&] {
    return static_cast<uint32_t>(
        std::count_if(w.slots.begin(), w.slots.end(), [](const Slot& s) { return !s.taken; }));
  };
  // Round 0: the record in windows, one witness for each position.
  ++result.rounds;
  // A read too short to witness in a window goes to the lone rounds at once.
  uint32_t first = datagrams < LEAST_WITNESS_WINDOW ? datagrams : 0;
  while (first < datagrams) {
    uint32_t count = std::min(WindowDatagrams(), datagrams - first);
    // A tail too short to witness goes with the window before it.
    if (datagrams - first - count < LEAST_WITNESS_WINDOW) count = datagrams - first;
    ++result.exchanges;
    ReadWindow(start, first, count, w, sinks);
    if (LanClock::now() - heard_ > timeout_) break;
    first += count;
  }
  uint32_t left = open();
  // Later rounds: lone datagrams for the open positions, until each has
  // two agreeing witnesses.
  for (unsigned round = 1; left > 0 && round < MAX_ROUNDS; ++round) {
    auto now = LanClock::now();
    if (now - heard_ > timeout_ || now > deadline) break;
    ++result.rounds;
    result.exchanges += left;
    // The lone kinds take turns: a read whose start was lost reads on from
    // the read before it, below in one kind and above in the other, and a
    // doubled 0x05 request misleads each kind by its own read length.
    ReadSingles(start, w, sinks, deadline, round % 2 == 0);
    Salvage(w, sinks);
    left = open();
    if (round == 1) deadline = LanClock::now() + MENDING_SHARE * (LanClock::now() - began) + timeout_;
  }
  result.lost = left;
  result.complete = left == 0;
  result.silent = !result.complete && LanClock::now() - heard_ > timeout_;
  return result;
}

}  // namespace kvlayer
