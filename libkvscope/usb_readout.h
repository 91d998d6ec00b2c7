// The layer's sample path over a held USB link: the shared readout
// sequences (triggered record, scan, roll) run on a UsbSession instead of the
// exports' open-per-operation transport. Unlike the exports, a step that
// fails is remembered: a trigger address that was not read, or a read start
// or length that did not go out, fails the read rather than reading from
// elsewhere.
#pragma once

#include "libkvscope/usb_session.h"
#include "readout/readout_sequences.h"

namespace kvlayer {

struct UsbReadout {
  explicit UsbReadout(UsbSession& link) : session(link) {}
  UsbSession& session;
  bool step_failed = false;  // an operation of the sequence failed
};

// The path whose operations run on `readout` (its context); the rules and
// KVSoftDll calls are the USB exports' own.
kv::SamplePath LayerUsbPath(UsbReadout* readout);

}  // namespace kvlayer
