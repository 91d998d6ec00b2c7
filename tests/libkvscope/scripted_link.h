// A scripted instrument behind the layer's DatagramLink: it answers the
// read-start, read-length, 0x05 and trigger-address requests from a memory
// whose every position holds distinct bytes, and mangles chosen datagrams
// of chosen exchanges on the way (lost, doubled, swapped, cut short, stale).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "libkvscope/lan_readout.h"

namespace lantest {

enum class Fault {
  DROP,           // the datagram never arrives
  DUPLICATE,      // it arrives twice
  SWAP,           // it arrives after the one that follows it
  TRUNCATE,       // only its first 300 bytes arrive
  STALE,          // a datagram of another position arrives before it
  LOSE_START,     // the exchange's read-start requests never arrive
  LOSE_LENGTH,    // the exchange's read-length requests never arrive
  LOSE_READ,      // the exchange's 0x05 request never arrives
  SHIFT_START,    // the read starts SHIFT groups past the start asked for
  DOUBLE_READ,    // the 0x05 request arrives twice: a second, unmangled stream follows
};

// How far a SHIFT_START read lands from its start: four datagrams.
constexpr uint32_t SHIFT = 4 * kvlayer::LAN_DATAGRAM_GROUPS;

// `fault` in exchange `exchange` (counted from 0 over the whole test, the
// trigger-address exchanges included) on its datagram `datagram`.
struct Mangle {
  unsigned exchange;
  Fault fault;
  unsigned datagram = 0;
};

constexpr uint32_t GROUPS = kvlayer::LAN_DATAGRAM_GROUPS;
constexpr size_t BYTES = kvlayer::LAN_DATAGRAM_BYTES;

// The byte of channel `channel` at sample position `position`: differs
// between any two datagram positions.
inline uint8_t SampleByte(uint32_t position, unsigned channel) {
  uint32_t x = position * 2654435761u + channel * 40503u;
  return static_cast<uint8_t>((x >> 13) ^ (x >> 23) ^ position);
}

// The instrument every lane of one scripted link talks to. Requests are
// served as they are sent, in order, whatever lane sends them; a reply goes
// to the lane that asked.
class ScriptedInstrument {
 public:
  ScriptedInstrument(uint32_t trigger_address, std::vector<Mangle> script, bool always)
      : trigger_(trigger_address), script_(std::move(script)), always_(always) {}

  // The byte of a channel at a memory position; SampleByte unless set.
  using Memory = std::function<uint8_t(uint32_t position, unsigned channel)>;
  void SetMemory(Memory memory) { memory_ = std::move(memory); }

  int Begin() { return ++exchange_; }
  unsigned exchanges() const { return static_cast<unsigned>(exchange_ + 1); }
  unsigned requests() const { return requests_; }

  void Serve(int exchange, const uint8_t* bytes, size_t size,
             std::deque<std::vector<uint8_t>>& replies) {
    if (size == 1 && bytes[0] == kv::LAN_PRELUDE) return;
    ++requests_;
    uint8_t code = bytes[0];
    if (code == kv::CMD_READ_START && !Has(exchange, Fault::LOSE_START)) {
      pointer_ = kv::GetLE32(bytes + 2) + 1 + (Has(exchange, Fault::SHIFT_START) ? SHIFT : 0);
    }
    if (code == kv::CMD_READ_LENGTH && !Has(exchange, Fault::LOSE_LENGTH)) {
      length_ = kv::GetLE32(bytes + 2);
    }
    if (code == kv::QUERY_TRIGGER_ADDRESS && !Has(exchange, Fault::DROP)) {
      std::vector<uint8_t> reply(BYTES, 0);
      kv::PutLE32(reply.data(), trigger_ & 0xFFFFFF);
      replies.push_back(reply);
    }
    if (code == kv::CMD_READ_SAMPLES && !Has(exchange, Fault::LOSE_READ)) {
      Stream(exchange, replies);
      if (Has(exchange, Fault::DOUBLE_READ)) Stream(-1, replies);
    }
  }

 private:
  bool Has(int exchange, Fault fault) const { return Find(exchange, fault, nullptr); }

  bool Find(int exchange, Fault fault, const unsigned* datagram) const {
    for (const Mangle& m : script_) {
      if (exchange >= 0 && (m.exchange == static_cast<unsigned>(exchange) || always_) && m.fault == fault &&
          (datagram == nullptr || m.datagram == *datagram)) {
        return true;
      }
    }
    return false;
  }

  std::vector<uint8_t> Datagram(uint32_t start) const {
    std::vector<uint8_t> d(BYTES);
    for (uint32_t g = 0; g < GROUPS; ++g) {
      for (unsigned c = 0; c < 4; ++c) d[4 * g + c] = memory_(start + g, c);
    }
    return d;
  }

  // The 0x05 stream from the read pointer, mangled as the script says
  // (exchange -1: not mangled).
  void Stream(int exchange, std::deque<std::vector<uint8_t>>& replies) {
    uint32_t count = length_ / 2 / GROUPS;
    std::vector<std::vector<uint8_t>> out;
    for (unsigned i = 0; i < count; ++i) {
      std::vector<uint8_t> d = Datagram(pointer_ + i * GROUPS);
      if (Find(exchange, Fault::STALE, &i)) out.push_back(Datagram(pointer_ + (i + 7) * GROUPS));
      if (Find(exchange, Fault::DROP, &i)) continue;
      if (Find(exchange, Fault::TRUNCATE, &i)) d.resize(300);
      out.push_back(d);
      if (Find(exchange, Fault::DUPLICATE, &i)) out.push_back(d);
    }
    for (unsigned i = 0; i + 1 < out.size(); ++i) {
      if (Find(exchange, Fault::SWAP, &i)) std::swap(out[i], out[i + 1]);
    }
    pointer_ += length_ / 2;  // on by every group asked for, streamed or not
    replies.insert(replies.end(), out.begin(), out.end());
  }

  uint32_t trigger_;
  Memory memory_ = SampleByte;
  std::vector<Mangle> script_;
  bool always_;
  int exchange_ = -1;
  unsigned requests_ = 0;
  uint32_t pointer_ = 0x777000;  // where an earlier read left it
  uint32_t length_ = 2 * 9 * GROUPS;
};

// One lane to the scripted instrument. `always`: the script's faults hit
// every exchange, whatever exchange they name.
class ScriptedLink final : public kvlayer::DatagramLink {
 public:
  ScriptedLink(uint32_t trigger_address, std::vector<Mangle> script, bool always = false)
      : instrument_(std::make_shared<ScriptedInstrument>(trigger_address, std::move(script), always)) {}
  explicit ScriptedLink(std::shared_ptr<ScriptedInstrument> instrument)
      : instrument_(std::move(instrument)) {}

  bool Begin() override {
    exchange_ = instrument_->Begin();
    replies_.clear();
    return true;
  }

  std::unique_ptr<kvlayer::DatagramLink> Fork() override {
    return std::make_unique<ScriptedLink>(instrument_);
  }

  bool Send(const uint8_t* bytes, size_t size) override {
    instrument_->Serve(exchange_, bytes, size, replies_);
    return true;
  }

  long Receive(uint8_t* buffer, kvlayer::LanClock::duration) override {
    if (replies_.empty()) return -1;
    std::vector<uint8_t> datagram = std::move(replies_.front());
    replies_.pop_front();
    std::memcpy(buffer, datagram.data(), std::min(datagram.size(), BYTES));
    return static_cast<long>(datagram.size());
  }

  const ScriptedInstrument& instrument() const { return *instrument_; }

 private:
  std::shared_ptr<ScriptedInstrument> instrument_;
  int exchange_ = -1;
  std::deque<std::vector<uint8_t>> replies_;
};

}  // namespace lantest
