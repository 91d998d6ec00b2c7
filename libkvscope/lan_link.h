// The layer's UDP link to an instrument: each exchange on a socket of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libkvscope/lan_readout.h"

namespace kvlayer {

// A DatagramLink to the instrument at `dotted` (IPv4 text) and `port`. Only
// datagrams from the instrument's address are received (its port may
// differ, as the instrument answers from where it likes). Null with *detail
// when the system gives no socket.
std::unique_ptr<DatagramLink> OpenUdpLink(const std::string& dotted, uint16_t port,
                                          std::string* detail);

}  // namespace kvlayer
