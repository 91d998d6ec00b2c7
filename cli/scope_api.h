// One instrument's exports, over USB or over LAN, as a table of entry
// points: the USB and LAN libraries offer the same functions under their own
// names, and kvscope's commands are written once against this table.
#pragma once

#include <cstdint>

#include "kv_records.h"

namespace kvscope {

using Channels = uint16_t*;

struct ScopeApi {
  const char* link;  // "usb" or "lan"

  uint16_t (*SetCHAndTrigger)(uint32_t, ChannelTriggerSettings);
  uint16_t (*SetCHPos)(uint32_t, const uint16_t*, uint16_t, uint16_t, uint16_t);
  uint16_t (*SetVTriggerLevel)(uint32_t, uint32_t, uint16_t);
  uint16_t (*SetHTriggerLength)(uint32_t, uint32_t, uint16_t, uint16_t, uint16_t);
  uint16_t (*SetSampleRate)(uint32_t, uint16_t, uint32_t);
  uint16_t (*SetTriggerAndSyncOutput)(uint32_t, uint16_t, uint32_t, uint16_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t);
  uint16_t (*InitSDRam)(uint32_t);
  uint16_t (*StartCollectData)(uint32_t);
  uint16_t (*StartTrigger)(uint32_t);
  uint32_t (*ForceTrigger)(uint32_t);
  uint16_t (*GetPackState)(uint32_t);
  uint16_t (*ReadCalibrationData)(uint32_t, uint16_t*, uint16_t);
  uint16_t (*WriteCalibrationData)(uint32_t, const uint16_t*, uint16_t);
  uint16_t (*GetData)(uint32_t, Channels, Channels, Channels, Channels, const ReadControl*);
  uint16_t (*OpenRollMode)(uint32_t);
  uint16_t (*CloseRollMode)(uint32_t);
  uint32_t (*StartRoll)(uint32_t);
  // The roll readout: each call after the first puts 32 new samples at 0..31.
  uint16_t (*GetRollData)(uint32_t, Channels, Channels, Channels, Channels, ReadControl*);
  // The scan readout: each call puts its new samples at the start of the arrays.
  uint16_t (*GetScanData)(uint32_t, Channels, Channels, Channels, Channels, ReadControl*);

  uint16_t (*GetFPGAVersion)(uint32_t);
  uint32_t (*GetHardVersion)(uint32_t);
  uint16_t (*SetIPAddr)(uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, const uint8_t*);
  uint16_t (*GetIPAddr)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint16_t*, uint8_t*);
  uint16_t (*GetLANEnable)(uint32_t, uint16_t*);

  uint32_t (*DdsSetOnOff)(uint32_t, uint16_t);
  uint32_t (*DdsSetFrequency)(uint32_t, double, uint16_t*, uint16_t*);
  uint32_t (*DdsDownload)(uint32_t, uint16_t, const uint16_t*);

  // USB only (null on LAN).
  uint32_t (*GetDeviceSN)(uint32_t, uint8_t*);
  uint16_t (*GetUSBModulVersion)(uint32_t);
  uint32_t (*WriteFlash)(uint32_t, const uint8_t*);
  uint32_t (*ReadFlash)(uint32_t, uint8_t*);
};

const ScopeApi& UsbApi();
const ScopeApi& LanApi();

}  // namespace kvscope
