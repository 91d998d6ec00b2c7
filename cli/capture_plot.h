// The PNG of a capture, drawn from its volts and metadata: each channel on
// its own scale and offset over the screen's divisions, the trigger point and
// level marked, each channel's scale in the legend and a channel that went
// over range named there and in the caption.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cli/plot.h"
#include "kvscope.h"

namespace kvscope {

struct PlotSamples {
  kv_record_info info{};
  std::array<std::vector<float>, KV_CHANNELS> volts;  // the channels in info.channel_mask
  uint64_t first = 0;  // index in the record or stream of volts[c][0]
  uint64_t span = 0;   // samples the volts stand for when reduced (0: as many as they are)
};


// The channels in info.channel_mask, 0..3.
std::vector<int> ChannelsOf(const kv_record_info& info);

// A volt level of channel `channel` as a height on the screen's 0..255 scale
// (the converter's range): its centre line shows -offset_v.
double ScreenLevel(const kv_record_info& info, int channel, double volts);

// Legend labels ("CH1 500 mV/div", "CH2 2 V/div OVER RANGE"), one per channel shown.
std::vector<std::string> LegendLabels(const kv_record_info& info);

// The whole picture; `instrument` goes into the caption.
Image RenderCapture(const PlotSamples& samples, const std::string& instrument);

}  // namespace kvscope
