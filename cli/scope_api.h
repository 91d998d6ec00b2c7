// One instrument's exports, over USB or over LAN, as a table of entry
// points: the USB and LAN libraries offer the same functions under their own
// names, and kvscope's commands are written once against this table.
#pragma once

#include <cstdint>

#include "kv_api.h"
#include "kv_records.h"

namespace kvscope {

using Channels = uint16_t*;

struct ScopeApi {
  const char* link;  // "usb" or "lan"

  uint16_t (KV_CALL *SetCHAndTrigger)(uint32_t, ChannelTriggerSettings);
  uint16_t (KV_CALL *SetCHPos)(uint32_t, const uint16_t*, uint16_t, uint16_t, uint16_t);
  uint16_t (KV_CALL *SetVTriggerLevel)(uint32_t, uint32_t, uint16_t);
  uint16_t (KV_CALL *SetHTriggerLength)(uint32_t, uint32_t, uint16_t, uint16_t, uint16_t);
  uint16_t (KV_CALL *SetSampleRate)(uint32_t, uint16_t, uint32_t);
  uint16_t (KV_CALL *SetTriggerAndSyncOutput)(uint32_t, uint16_t, uint32_t, uint16_t, uint32_t,
                                              uint32_t, uint32_t, uint32_t, uint32_t);
  uint16_t (KV_CALL *InitSDRam)(uint32_t);
  uint16_t (KV_CALL *StartCollectData)(uint32_t);
  uint16_t (KV_CALL *StartTrigger)(uint32_t);
  uint32_t (KV_CALL *ForceTrigger)(uint32_t);
  uint16_t (KV_CALL *GetPackState)(uint32_t);
  uint16_t (KV_CALL *ReadCalibrationData)(uint32_t, uint16_t*, uint16_t);
  uint16_t (KV_CALL *WriteCalibrationData)(uint32_t, const uint16_t*, uint16_t);
  uint16_t (KV_CALL *GetData)(uint32_t, Channels, Channels, Channels, Channels, const ReadControl*);
  uint16_t (KV_CALL *OpenRollMode)(uint32_t);
  uint16_t (KV_CALL *CloseRollMode)(uint32_t);
  uint32_t (KV_CALL *StartRoll)(uint32_t);
  // The roll readout: each call after the first puts 32 new samples at 0..31.
  uint16_t (KV_CALL *GetRollData)(uint32_t, Channels, Channels, Channels, Channels, ReadControl*);
  // The scan readout: each call puts its new samples at the start of the arrays.
  uint16_t (KV_CALL *GetScanData)(uint32_t, Channels, Channels, Channels, Channels, ReadControl*);

  uint16_t (KV_CALL *GetFPGAVersion)(uint32_t);
  uint32_t (KV_CALL *GetHardVersion)(uint32_t);
  uint16_t (KV_CALL *SetIPAddr)(uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, const uint8_t*);
  uint16_t (KV_CALL *GetIPAddr)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint16_t*, uint8_t*);
  uint16_t (KV_CALL *GetLANEnable)(uint32_t, uint16_t*);

  uint32_t (KV_CALL *DdsSetOnOff)(uint32_t, uint16_t);
  uint32_t (KV_CALL *DdsSetFrequency)(uint32_t, double, uint16_t*, uint16_t*);
  uint32_t (KV_CALL *DdsDownload)(uint32_t, uint16_t, const uint16_t*);

  // USB only (null on LAN).
  uint32_t (KV_CALL *GetDeviceSN)(uint32_t, uint8_t*);
  uint16_t (KV_CALL *GetUSBModulVersion)(uint32_t);
  uint32_t (KV_CALL *WriteFlash)(uint32_t, const uint8_t*);
  uint32_t (KV_CALL *ReadFlash)(uint32_t, uint8_t*);
};

const ScopeApi& UsbApi();
const ScopeApi& LanApi();

}  // namespace kvscope
