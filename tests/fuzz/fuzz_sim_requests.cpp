// What clients send the simulator: LAN request datagrams, USB device-link
// transfers and link re-opens, served in process by one instrument through
// both front ends (no sockets). No answer may exceed what was asked for.
//
// The input is a sequence of up to 32 messages, each | kind | ... | with kind % 3:
//   0  a LAN datagram:  | length LE16 | bytes |
//   1  a USB transfer:  | code LE32 | in length u8 | in bytes | out |, where out is
//      | length LE16 | bytes | for codes whose output buffer travels with the
//      request, else | out_len LE32 |
//   2  the link closed and opened again
#include <cstddef>
#include <cstdint>

#include "sim/lan_frontend.h"
#include "sim/usb_frontend.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using kvplat::devlink::Request;

constexpr int LINK_ID = 1;
// Messages per input: enough for any exchange the host makes (settings,
// capture, status, read set-up, the reads), and a bounded input stays cheap.
constexpr int MAX_MESSAGES = 32;
constexpr size_t LAN_GROUPS_PER_DATAGRAM = kvsim::SAMPLE_DATAGRAM_SIZE / kvsim::GROUP_SIZE;

Request TakeTransfer(FuzzInput& input) {
  Request request;
  request.code = input.Le32();
  request.in = input.Bytes(input.Byte());
  if (kvplat::devlink::SentOutputLength(request.code, 1) != 0) {
    request.out = input.Piece();
    request.out_len = static_cast<uint32_t>(request.out.size());
  } else {
    request.out_len = input.Le32();
  }
  return request;
}

void ServeDatagram(kvsim::Instrument& instrument, const std::vector<uint8_t>& datagram) {
  std::lock_guard lock(instrument.mutex);
  kvsim::LanAnswer answer =
      kvsim::LanFrontend::Answer(instrument.model, datagram.data(), datagram.size());
  FUZZ_CHECK(answer.reply.size() <= kvsim::SAMPLE_DATAGRAM_SIZE);
  // The first datagram of a stream, as the front end would render it.
  if (answer.reply.empty() && answer.samples.groups >= LAN_GROUPS_PER_DATAGRAM) {
    uint8_t sample_datagram[kvsim::SAMPLE_DATAGRAM_SIZE];
    instrument.model.FillSamples(answer.samples.first, LAN_GROUPS_PER_DATAGRAM, 0, sample_datagram);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  kvsim::Instrument instrument;
  kvsim::UsbFrontend usb(instrument, kvsim::UsbOptions{});
  usb.OnOpen(LINK_ID);
  for (int messages = 0; messages < MAX_MESSAGES && !input.empty(); ++messages) {
    switch (input.Byte() % 3) {
      case 0:
        ServeDatagram(instrument, input.Piece());
        break;
      case 1: {
        Request request = TakeTransfer(input);
        kvplat::devlink::Response response = usb.OnTransfer(LINK_ID, request);
        FUZZ_CHECK(response.data.size() <= request.out_len);
        break;
      }
      default:
        usb.OnClose(LINK_ID);
        usb.OnOpen(LINK_ID);
        break;
    }
  }
  usb.OnClose(LINK_ID);
  return 0;
}
