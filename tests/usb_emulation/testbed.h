// The process's umockdev testbed, made on first use and kept for the
// program's life (the preload library serves one per process).
#pragma once

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace kvtest::usbemu {

UMockdevTestbed* Testbed();

}  // namespace kvtest::usbemu
