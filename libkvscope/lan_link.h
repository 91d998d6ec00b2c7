// The layer's UDP link to an instrument: each exchange on a socket of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libkvscope/lan_readout.h"

namespace kvlayer {

// A DatagramLink to the instrument at `dotted` (IPv4 text) and `port`. Only
// datagrams from the instrument are received: from its address and `port`,
// or, where it answers from another port of that address, from the one it
// first answered from (on this link or any of its forks): the first
// exchange should be one the instrument surely answers. Null with *detail
// when the system gives no socket.
std::unique_ptr<DatagramLink> OpenUdpLink(const std::string& dotted, uint16_t port,
                                          std::string* detail);

}  // namespace kvlayer
