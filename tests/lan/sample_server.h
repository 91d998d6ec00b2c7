// The instrument's sample path, served by a UdpPeer: a trigger address, a
// read pointer that 0x13 sets and every 0x05 advances, and 512-byte sample
// datagrams for each 512 bytes of the read length (a partial one is not sent).
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/le_bytes.h"
#include "tests/support/udp_peer.h"

namespace kvtest {

// The byte of channel c (0..3) at sample-memory position p: distinct per
// channel and position, so a misaligned channel shows.
inline uint16_t SampleAt(uint32_t position, uint32_t channel) {
  return static_cast<uint16_t>((position * 5 + channel * 61) & 0xFF);
}

// The fields are shared by the test and the peer's serving thread, which
// meet only through the socket, so each is atomic.
struct SampleServer {
  std::atomic<uint32_t> trigger{0};
  std::atomic<uint32_t> pointer{0};       // next position streamed
  std::atomic<uint32_t> read_length{0};   // 2 units per group
  std::atomic<size_t> datagrams_left{SIZE_MAX};  // the stream stops for good after these
  std::atomic<bool> answers_trigger{true};        // false: the trigger-address query goes unanswered

  std::vector<Answer> Serve(const Bytes& request) {
    if (request.size() == 2 && request[0] == 0x17) {
      if (!answers_trigger) return {};
      Bytes reply(512);
      kv::PutLE24(reply.data(), trigger);
      return {Answer{reply}};
    }
    if (request.size() == 8 && request[0] == 0x13) pointer = kv::GetLE32(&request[2]) + 1;
    if (request.size() == 8 && request[0] == 0x1B) read_length = kv::GetLE32(&request[2]);
    if (request.size() == 2 && request[0] == 0x05) return Stream();
    return {};
  }

  std::vector<Answer> Stream() {
    std::vector<Answer> datagrams;
    size_t count = std::min<size_t>(read_length / 256, datagrams_left);
    datagrams_left -= count;
    for (size_t d = 0; d < count; ++d) {
      Bytes bytes(512);
      for (uint32_t g = 0; g < 128; ++g, ++pointer) {
        for (uint32_t c = 0; c < 4; ++c) bytes[g * 4 + c] = static_cast<uint8_t>(SampleAt(pointer, c));
      }
      datagrams.push_back(Answer{std::move(bytes)});
    }
    return datagrams;
  }

  // Serves `peer` from now on.
  void Attach(UdpPeer& peer) {
    peer.SetHandler([this](const Bytes& request) { return Serve(request); });
  }
};

}  // namespace kvtest
