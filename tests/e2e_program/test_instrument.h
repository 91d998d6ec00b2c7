// The instrument the end-to-end tests run against: the kvsim program over its
// socket link, or, built with KV_E2E_OVER_EMULATED_USB, the same model on an
// emulated USB bus reached through libusb.
#pragma once

#ifdef KV_E2E_OVER_EMULATED_USB
#include "tests/usb_emulation/emulated_kvsim.h"
namespace e2e {
using TestInstrument = kvtest::usbemu::EmulatedKvsim;
}
#else
#include "tests/support/kvsim_process.h"
namespace e2e {
using TestInstrument = kvtest::KvsimProcess;
}
#endif
