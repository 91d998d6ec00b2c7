// The settings of usb:N sent on the layer's held link: the same commands in
// the same order and bytes as the export driver's calls of KVHardDll
// (calibration read, channels and trigger with their switch steps, channel
// positions, trigger level, sample rate, trigger length, trigger mode, peak
// detection), without an open of the link for each.
#pragma once

#include <string>

#include "libkvscope/driver.h"
#include "libkvscope/usb_session.h"

namespace kvlayer {

// True when every setting went out; false with the step that failed in *what.
bool ApplyOnLink(UsbSession& link, const InstrumentSettings& settings, std::string* what);

}  // namespace kvlayer
