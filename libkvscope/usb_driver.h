// usb:N in the layer: identity, the force, flash, calibration and the generator go
// through KVHardDll's exports (the road given); the settings, the capture's
// start and state queries, the record readout and the scan and roll streams
// run on the layer's own held link (usb_session.h, usb_apply.h,
// usb_readout.h), in the exports' bytes, so a capture opens the link once
// instead of some seventy times.
#pragma once

#include <cstdint>
#include <memory>

#include "libkvscope/driver.h"
#include "libkvscope/export_road.h"

namespace kvlayer {

// The driver of usb:`index` over its export road.
std::unique_ptr<Driver> WithUsbReadout(std::unique_ptr<ExportRoad> exports, uint16_t index);

}  // namespace kvlayer
