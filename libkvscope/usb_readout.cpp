/*
 * Adapts a UsbSession to the callbacks that the shared readout sequences call. Each callback
 * recovers the UsbReadout from the context pointer, runs one session operation and passes its
 * result through Noted. A failure sets step_failed, which nothing here clears, so it still shows
 * after the sequence has ended.
 */
#include "libkvscope/usb_readout.h"

#include "common/protocol_codes.h"
#include "common/readout_packets.h"

namespace kvlayer {
namespace {

// Query fills 512 bytes of the caller's buffer, so a smaller reply array would be overrun.
constexpr uint32_t REPLY_SIZE = 512;

UsbReadout& Of(void* context) { return *static_cast<UsbReadout*>(context); }

// 1 when it went; otherwise 0 and the sequence is marked failed.
uint16_t Noted(UsbReadout& readout, bool ok) {
  if (!ok) readout.step_failed = true;
  return ok ? 1 : 0;
}

uint32_t ReadTriggerAddress(void* context, uint16_t) {
  uint8_t reply[REPLY_SIZE];
  UsbReadout& readout = Of(context);
  if (!Noted(readout, readout.session.Query(kv::QUERY_TRIGGER_ADDRESS, reply))) {
    return kv::TRIGGER_ADDRESS_UNANSWERED;  // the sequence ends without reading
  }
  return kv::TriggerAddressFromReply(reply);
}

uint16_t SetReadStart(void* context, uint16_t, uint32_t start) {
  UsbReadout& readout = Of(context);
  return Noted(readout, readout.session.Command(kv::ReadStartPacket(start)));
}

uint16_t SetReadLength(void* context, uint16_t, uint32_t length) {
  UsbReadout& readout = Of(context);
  return Noted(readout, readout.session.Command(kv::ReadLengthPacket(length)));
}

uint16_t ReadSampleBlocks(void* context, uint16_t, const kv::StreamSinks& sinks,
                          uint32_t byte_count, size_t* groups_filled) {
  UsbReadout& readout = Of(context);
  // On failure *groups_filled still holds the groups delivered before it.
  return Noted(readout, readout.session.ReadSamples(sinks, byte_count, groups_filled));
}

}  // namespace

// The path keeps the bare pointer, so `readout` and the session it refers to must outlive it.
kv::SamplePath LayerUsbPath(UsbReadout* readout) {
  return kv::SamplePath{.read_trigger_address = ReadTriggerAddress,
                        .set_read_start = SetReadStart,
                        .set_read_length = SetReadLength,
                        .read_sample_blocks = ReadSampleBlocks,
                        .rules = kv::USB_READOUT_RULES,
                        .calls = kv::KVSOFT_CALLS,
                        .context = readout};
}

}  // namespace kvlayer
