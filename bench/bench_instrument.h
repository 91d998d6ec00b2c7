// Helpers of the readout benchmarks and a high-speed instrument for them: it answers the bus status,
// the trigger-address query and endless varied sample blocks, and records
// nothing. Served over a socket link or on the emulated USB bus.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "KVHardDll.h"
#include "bench/bench_stats.h"

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "common/readout_packets.h"
#include "platform/devlink_server.h"

namespace kvbench {

constexpr uint32_t BENCH_TRIGGER_ADDRESS = 0x345678;

// A triggered readout of `samples` per channel, all four channels copied.
inline ReadControl AllChannelsCopied(uint32_t samples) {
  ReadControl control{};
  control.ChannelMask = 0b1111;
  control.TimeBaseIndex = 20;
  control.TriggerPosition = 50;
  control.ReadLength = samples;
  return control;
}

// Varied sample bytes, served in turn.
inline std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> pattern(bytes);
  for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
  return pattern;
}

class BenchInstrument : public kvplat::devlink::LinkHandler {
 public:
  using Request = kvplat::devlink::Request;
  using Response = kvplat::devlink::Response;

  Response OnTransfer(int, const Request& request) override {
    if (request.code == kv::IOCTL_VENDOR_REQUEST) {
      // Only the bus status is asked for (direction 1 in header byte 0): high speed.
      bool asks = !request.in.empty() && request.in[0] == 1;
      Response response{true, std::vector<uint8_t>(asks ? request.out_len : 0, 0)};
      if (!response.data.empty()) response.data[0] = 1;
      return response;
    }
    if (request.code != kv::IOCTL_BULK_READ) {
      if (!request.out.empty()) command_ = request.out[0];
      return {};
    }
    Response response{true, std::vector<uint8_t>(request.out_len)};
    if (command_ == kv::QUERY_TRIGGER_ADDRESS) {
      kv::PutLE24(response.data.data(), BENCH_TRIGGER_ADDRESS);
      return response;
    }
    for (uint8_t& byte : response.data) {
      byte = pattern_[next_];
      next_ = (next_ + 1) % pattern_.size();
    }
    return response;
  }

 private:
  std::vector<uint8_t> pattern_ = Pattern(1u << 16);
  size_t next_ = 0;
  uint8_t command_ = 0;
};

}  // namespace kvbench
