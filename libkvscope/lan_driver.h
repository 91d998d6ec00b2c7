// lan:HOST:PORT in the layer: settings, control, identity, calibration and
// the generator go through KVLANDll's exports (the road given); the state
// query, triggered records, scan and roll go over the layer's own LAN sample
// path, which mends lost, doubled and reordered datagrams and waits for
// replies up to the time-out (lan_sample_path.h).
#pragma once

#include <memory>

#include "libkvscope/driver.h"
#include "libkvscope/export_road.h"
#include "libkvscope/lan_sample_path.h"

namespace kvlayer {

// The driver of a lan: address over its export road; records are read over `path`.
std::unique_ptr<Driver> WithLanReadout(std::unique_ptr<ExportRoad> exports,
                                       std::unique_ptr<LanSamplePath> path);

}  // namespace kvlayer
