// The device libraries' exports as one table: KVHardDll and KVLANDll offer
// the same functions under their own names, and the export road is written
// once against this table. What differs between the two links (retries,
// names in messages, how presence is asked) is data here. The table holds
// only the exports the road calls (samples are read on the layer's own
// paths), and only public ones, so the layer runs unchanged over the
// Windows DLLs.
#pragma once

#include <cstdint>

#include "kv_api.h"
#include "kv_records.h"

namespace kvlayer {

struct ExportTable {
  const char* prefix;      // the exports' name prefix for messages: "dsoKV" or "dsoLAN"
  const char* dds_prefix;  // the generator exports' prefix: "dds" or "ddsLAN"
  // Queries travel as datagrams that may be lost: each is asked again until
  // the time-out, one unanswered that long means the instrument is gone, and
  // a command (which has no answer) is confirmed by asking afterwards.
  bool datagrams;
  const char* ping_name;    // the export Ping calls, for messages
  const char* no_answer;    // what a failed Ping means, for messages

  // Whether the instrument answers: nonzero when it does.
  uint32_t (KV_CALL *Ping)(uint32_t);
  // Releases what Init held for the device; null where nothing is held.
  uint32_t (KV_CALL *Close)(uint32_t);

  uint16_t (KV_CALL *SetCHAndTrigger)(uint32_t, ChannelTriggerSettings);
  uint16_t (KV_CALL *SetCHPos)(uint32_t, const uint16_t*, uint16_t, uint16_t, uint16_t);
  uint16_t (KV_CALL *SetVTriggerLevel)(uint32_t, uint32_t, uint16_t);
  uint16_t (KV_CALL *SetHTriggerLength)(uint32_t, uint32_t, uint16_t, uint16_t, uint16_t);
  uint16_t (KV_CALL *SetSampleRate)(uint32_t, uint16_t, uint32_t);
  uint16_t (KV_CALL *SetTriggerAndSyncOutput)(uint32_t, uint16_t, uint32_t, uint16_t, uint32_t,
                                              uint32_t, uint32_t, uint32_t, uint32_t);
  uint16_t (KV_CALL *SetPeakDetect)(uint32_t, uint16_t, uint16_t);
  uint16_t (KV_CALL *ClosePeakDetect)(uint32_t);
  uint16_t (KV_CALL *StartCollectData)(uint32_t);
  uint16_t (KV_CALL *StartTrigger)(uint32_t);
  uint32_t (KV_CALL *ForceTrigger)(uint32_t);
  uint16_t (KV_CALL *ReadCalibrationData)(uint32_t, uint16_t*, uint16_t);
  uint16_t (KV_CALL *WriteCalibrationData)(uint32_t, const uint16_t*, uint16_t);
  uint16_t (KV_CALL *CloseRollMode)(uint32_t);

  uint16_t (KV_CALL *GetFPGAVersion)(uint32_t);
  uint32_t (KV_CALL *GetHardVersion)(uint32_t);

  uint32_t (KV_CALL *DdsSetOnOff)(uint32_t, uint16_t);
  uint32_t (KV_CALL *DdsSetFrequency)(uint32_t, double, uint16_t*, uint16_t*);
  uint32_t (KV_CALL *DdsDownload)(uint32_t, uint16_t, const uint16_t*);

  // USB only (null on LAN).
  uint32_t (KV_CALL *GetDeviceSN)(uint32_t, uint8_t*);
  uint16_t (KV_CALL *GetUSBModulVersion)(uint32_t);
  uint32_t (KV_CALL *WriteFlash)(uint32_t, const uint8_t*);
  uint32_t (KV_CALL *ReadFlash)(uint32_t, uint8_t*);
};

const ExportTable& UsbExports();
const ExportTable& LanExports();

}  // namespace kvlayer
