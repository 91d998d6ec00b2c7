// Frames made of the layer's records: a captured one, or a saved one read
// back as a reference to draw beside the live traces.
#pragma once

#include <memory>
#include <string>

#include "view/frame.h"

namespace kvview {

// A frame of `record`: its information and the codes of each channel in it;
// null when the layer cannot describe the record.
std::shared_ptr<Frame> FrameOfRecord(std::shared_ptr<kv_record> record);

// The record saved at `path` (CSV, npy, JSON or .sr, as kv_record_load
// reads them) as a frame; null with the layer's reason in `why`.
std::shared_ptr<const Frame> LoadReference(const std::string& path, std::string* why);

}  // namespace kvview
