// Replies the LAN library takes from the network: a query reply datagram
// through every decoder the exports apply to one (counter, versions, switch
// word, network record, restart status, calibration values), then the
// readouts fed by trigger address replies and sample datagrams that arrive
// or time out as the input says.
//
// Input: | datagram: length u8 (0 = 512), bytes | calibration count u8 | readouts |
#include "common/lan_packets.h"
#include "tests/fuzz/device_replies.h"

namespace {

constexpr size_t DATAGRAM_SIZE = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  uint8_t length = input.Byte();
  std::vector<uint8_t> reply = TakeReply(input, length == 0 ? DATAGRAM_SIZE : length);
  DecodeQueryReply(reply);
  kv::RestartStatusFromReply(reply.data());
  CheckNetRecord(reply.data());
  // A calibration read takes 1 to 256 values from one reply datagram.
  size_t count = input.Byte() + 1u;
  CheckCalibration(reply.data(), count);
  FuzzReadouts(input, kv::LAN_READOUT_RULES, false);
  return 0;
}
