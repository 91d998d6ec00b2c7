/*
 * Runs the shared readout sequences over the layer's LAN reader and turns what became of them into
 * KV_ status codes. Path hands a sequence the callbacks of LayerPathCalls with this object as
 * context; a callback that fails leaves the cause in unanswered_, or in incomplete_ and last_.
 * ReadRecord, StartRoll and Stream therefore clear both flags, run their sequence and let Outcome
 * read the flags. Command and State use no sequence and talk to the reader directly.
 */
#include "libkvscope/lan_sample_path.h"

#include "common/acquisition_packets.h"
#include "common/protocol_codes.h"
#include "kvscope.h"
#include "libkvscope/driver_common.h"
#include "readout/readout_sequences.h"

namespace kvlayer {

// The four device operations over the layer's reader; the context is the
// LanSamplePath. Read start and length are only noted: each read positions
// itself, window by window.
struct LayerPathCalls {
  static LanSamplePath& Of(void* context) { return *static_cast<LanSamplePath*>(context); }

  static uint32_t TriggerAddress(void* context, uint16_t) {
    LanSamplePath& p = Of(context);
    uint32_t address = 0;
    if (!p.reader_.TriggerAddress(&address)) {
      // The flag lets Outcome report the silence whatever the sequence makes of the returned
      // value.
      p.unanswered_ = true;
      return kv::TRIGGER_ADDRESS_UNANSWERED;
    }
    return address;
  }

  static uint16_t SetReadStart(void* context, uint16_t, uint32_t start) {
    Of(context).next_start_ = start;
    return 1;
  }

  static uint16_t SetReadLength(void*, uint16_t, uint32_t) { return 1; }

  static uint16_t ReadSampleBlocks(void* context, uint16_t, const kv::StreamSinks& sinks,
                                   uint32_t byte_count, size_t* groups_filled) {
    if (groups_filled != nullptr) *groups_filled = 0;
    LanSamplePath& p = Of(context);
    // Only whole datagrams are read: 1300 bytes ask for 2, and the other 276 bytes are left out.
    uint32_t datagrams = byte_count / LAN_DATAGRAM_BYTES;
    if (datagrams == 0) return 0;
    p.last_ = p.reader_.Read(p.next_start_, datagrams, sinks);
    // Moves on even when the read was incomplete. The unsigned sum carries a negative start up
    // through zero: 0xFFFFFF80 (-128) plus one datagram's 128 groups is 0.
    p.next_start_ += datagrams * LAN_DATAGRAM_GROUPS;
    if (!p.last_.complete) {
      p.incomplete_ = true;
      return 0;
    }
    if (groups_filled != nullptr) *groups_filled = static_cast<size_t>(datagrams) * LAN_DATAGRAM_GROUPS;
    return 1;
  }
};

kv::SamplePath LanSamplePath::Path() {
  return kv::SamplePath{
      .read_trigger_address = LayerPathCalls::TriggerAddress,
      .set_read_start = LayerPathCalls::SetReadStart,
      .set_read_length = LayerPathCalls::SetReadLength,
      .read_sample_blocks = LayerPathCalls::ReadSampleBlocks,
      .rules = kv::LAN_READOUT_RULES,
      .calls = kv::KVSOFT_CALLS,
      .context = this,
  };
}

// The reader is built on *link_, so link_ must stay declared before reader_ in the class: members
// are initialised in declaration order and destroyed in reverse.
LanSamplePath::LanSamplePath(std::unique_ptr<DatagramLink> link, LanClock::duration timeout,
                             WindowBounds bounds)
    : link_(std::move(link)), reader_(*link_, timeout, bounds) {}

// The flags are looked at before the result, because a failed read callback returns 0 too and the
// flags know the cause.
int LanSamplePath::Outcome(uint16_t result, std::string* detail) const {
  if (unanswered_) {
    *detail = "the trigger address query (0x17) got no reply within the time-out";
    return KV_ERR_GONE;
  }
  // last_ is not cleared between operations, so its silent flag counts only together with
  // incomplete_.
  if (incomplete_ && last_.silent) {
    *detail = "the instrument does not answer: no datagram of the read came within the time-out";
    return KV_ERR_GONE;
  }
  if (incomplete_) {
    *detail = std::to_string(last_.lost) + " datagram(s) of the read could not be read whole and "
              "confirmed (" + std::to_string(last_.exchanges) + " exchanges in " +
              std::to_string(last_.rounds) + " rounds)";
    return KV_ERR_DATA;
  }
  if (result == 0) {
    *detail = "the readout could not be made (no memory for its work arrays)";
    return KV_ERR_NO_MEMORY;
  }
  return KV_OK;
}

namespace {

// A record of a forced trigger, or whose source channel is not in it,
// shows nothing that can be checked.
bool ShowsItsTrigger(const ReadControl& control, const kv::ChannelPointers& out,
                     const TriggerCondition* trigger) {
  unsigned source = control.TriggerSource;
  // The size check stands before the shift and before out[source], which both need a source within
  // range.
  if (trigger == nullptr || source >= out.size() || (control.ChannelMask >> source & 1) == 0) return true;
  if (out[source] == nullptr) return true;
  return ShowsTrigger(out[source], control.ReadLength, TriggerIndex(control.ReadLength, control.TriggerPosition),
                      *trigger);
}

}  // namespace

int LanSamplePath::ReadRecord(const ReadControl& control, const kv::ChannelPointers& out,
                              std::string* detail, const TriggerCondition* trigger) {
  for (int read = 0; read < RECORD_READS; ++read) {
    unanswered_ = incomplete_ = false;
    uint16_t result = kv::ReadTriggeredRecord(Path(), 0, out, control);
    // A failed read ends the loop at once; only a complete record that does not show its trigger
    // is read again.
    if (int status = Outcome(result, detail); status != KV_OK) return status;
    // A null trigger always passes here, which is why the message after the loop may dereference
    // it.
    if (ShowsItsTrigger(control, out, trigger)) return KV_OK;
  }
  *detail = "the record did not show its trigger (channel " + std::to_string(control.TriggerSource + 1) +
            (trigger->falling ? " falling" : " rising") + " through code " + std::to_string(trigger->level) +
            " at sample " + std::to_string(TriggerIndex(control.ReadLength, control.TriggerPosition)) + ") in " +
            std::to_string(RECORD_READS) + " reads";
  return KV_ERR_DATA;
}

bool LanSamplePath::Command(const kv::CommandPacket& packet) {
  return reader_.Command(packet);
}

int LanSamplePath::State(uint16_t* code, std::string* detail) {
  uint8_t reply[LAN_DATAGRAM_BYTES] = {};
  // One byte is enough of a reply, as the state is taken from reply[0] alone.
  if (!reader_.Ask(kv::QueryPacket(kv::CMD_STATUS_QUERY), 1, reply)) {
    *detail = "the status query (0x06) got no reply within the time-out";
    return KV_ERR_GONE;
  }
  *code = kv::AcquisitionState(reply[0]);
  return KV_OK;
}

int LanSamplePath::StartRoll(std::string* detail) {
  unanswered_ = incomplete_ = false;
  kv::StartRoll(Path(), 0);
  return Outcome(1, detail);
}

int LanSamplePath::Stream(bool roll, const kv::ChannelPointers& out, ReadControl& control,
                          uint16_t* result, std::string* detail) {
  unanswered_ = incomplete_ = false;
  *result = roll ? kv::RollCall(Path(), 0, out, control, false)
                 : kv::ScanCall(Path(), 0, out, control, false);
  // The constant 1 keeps Outcome from taking a call result of 0, which a roll's first call gives,
  // for a lack of memory.
  return Outcome(1, detail);
}

}  // namespace kvlayer
