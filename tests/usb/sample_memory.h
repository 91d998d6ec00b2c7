// The instrument's circular sample memory behind a kvtest::TestDevice, for
// readout tests. Query 0x17 is answered with the trigger address, command
// 0x13 sets the read position (low 24 bits of its field + 1), and the bulk
// reads after command 0x05 stream sample groups from that position on,
// continuing across reads as the instrument does, with the bytes of
// sample_bytes.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/le_bytes.h"
#include "readout/sample_groups.h"
#include "common/readout_packets.h"
#include "tests/support/sample_bytes.h"
#include "tests/support/test_device.h"

namespace kvtest {

// The application's four channel arrays for a readout, pre-filled with
// UNTOUCHED so that what a call writes, and what it leaves, both show.
constexpr uint16_t UNTOUCHED = 0xEEEE;
struct ChannelRecord {
  std::vector<uint16_t> channel[4];
  explicit ChannelRecord(size_t samples) {
    for (auto& c : channel) c.assign(samples, UNTOUCHED);
  }
  kv::ChannelPointers Pointers() {
    return {channel[0].data(), channel[1].data(), channel[2].data(), channel[3].data()};
  }
  kv::StreamSinks Sinks() { return kv::WholeArrays(Pointers(), channel[0].size()); }
};

class SampleMemory {
 public:
  SampleMemory(TestDevice& device, uint32_t trigger) : trigger_(trigger) {
    device.SetHandler([this](const Transfer& t) { return Answer(t); });
  }

  void set_trigger(uint32_t trigger) { trigger_ = trigger; }
  // The n-th sample block read from now (1-based) answers "failed".
  void FailSampleRead(int n) { fail_at_ = reads_ + n; }
  // The n-th sample block read from now succeeds with half its bytes.
  void ShortenSampleRead(int n) { short_at_ = reads_ + n; }
  // Where the next sample read continues.
  uint32_t position() const { return position_; }

 private:
  std::optional<Response> Answer(const Transfer& t) {
    if (t.IsBulkWrite() && !t.out.empty()) {
      command_ = t.out[0];
      if (command_ == kv::CMD_READ_START && t.out.size() >= 6) {
        position_ = (kv::GetLE32(t.out.data() + 2) + 1) % MEMORY_POSITIONS;
      }
      return std::nullopt;
    }
    if (!t.IsBulkRead()) return std::nullopt;
    std::vector<uint8_t> data(t.out_len, 0);
    if (command_ == kv::QUERY_TRIGGER_ADDRESS && data.size() >= 4) {
      kv::PutLE24(data.data(), trigger_);
      data[3] = 0x7F;  // not part of the address
    } else if (command_ == kv::CMD_READ_SAMPLES) {
      if (++reads_ == fail_at_) return Response{false, {}};
      data = SampleGroups(position_, t.out_len / 4);
      data.resize(t.out_len, 0);
      position_ = (position_ + t.out_len / 4) % MEMORY_POSITIONS;
      if (reads_ == short_at_) data.resize(t.out_len / 2);
    }
    return Response{true, std::move(data)};
  }

  std::atomic<uint32_t> trigger_;
  std::atomic<uint32_t> position_{0};
  std::atomic<int> reads_{0};
  std::atomic<int> fail_at_{-1};
  std::atomic<int> short_at_{-1};
  uint8_t command_ = 0;
};

}  // namespace kvtest
