#include "libkvscope/export_table.h"

#include "KVHardDll.h"
#include "KVLANDll.h"

// Adapters in the table take the exports' calling convention too.
#if defined(_WIN32) && defined(__GNUC__)
#define KV_LAMBDA_CALL __attribute__((stdcall))
#else
#define KV_LAMBDA_CALL
#endif

namespace kvlayer {

const ExportTable& UsbExports() {
  static const ExportTable table = {
      .link = "usb",
      .prefix = "dsoKV",
      .SetCHAndTrigger = dsoKVSetCHAndTrigger,
      .SetCHPos = dsoKVSetCHPos,
      .SetVTriggerLevel = dsoKVSetVTriggerLevel,
      .SetHTriggerLength = dsoKVSetHTriggerLength,
      .SetSampleRate = dsoKVSetSampleRate,
      .SetTriggerAndSyncOutput = dsoKVSetTriggerAndSyncOutput,
      .SetPeakDetect = dsoKVSetPeakDetect,
      .ClosePeakDetect = dsoKVClosePeakDetect,
      .StartCollectData = dsoKVStartCollectData,
      .StartTrigger = dsoKVStartTrigger,
      .ForceTrigger = dsoKVForceTrigger,
      .GetState = dsoKVGetState,
      .GetPackState = dsoKVGetPackState,
      .ReadCalibrationData = dsoKVReadCalibrationData,
      .WriteCalibrationData = dsoKVWriteCalibrationData,
      .GetData = dsoKVGetData,
      .OpenRollMode = dsoKVOpenRollMode,
      .CloseRollMode = dsoKVCloseRollMode,
      .StartRoll = dsoKVStartRoll,
      .GetRollData = dsoKVGetRollData,
      .GetScanData = dsoKVGetScanData,
      .GetFPGAVersion = dsoGetFPGAVersion,
      .GetHardVersion = [](uint32_t device) KV_LAMBDA_CALL -> uint32_t { return dsoGetHardVersion(device); },
      .GetIPAddr = dsoUSBModeGetIPAddr,
      .DdsSetOnOff = ddsSetOnOff,
      .DdsSetFrequency = ddsSetFrequency,
      .DdsDownload = ddsDownload,
      .GetDeviceSN = dsoGetDeviceSN,
      .GetUSBModulVersion = dsoGetUSBModulVersion,
      .WriteFlash = dsoWriteFlash,
      .ReadFlash = dsoReadFlash,
  };
  return table;
}

const ExportTable& LanExports() {
  static const ExportTable table = {
      .link = "lan",
      .prefix = "dsoLAN",
      .SetCHAndTrigger = dsoLANSetCHAndTrigger,
      .SetCHPos = dsoLANSetCHPos,
      .SetVTriggerLevel = dsoLANSetVTriggerLevel,
      .SetHTriggerLength = dsoLANSetHTriggerLength,
      .SetSampleRate = dsoLANSetSampleRate,
      .SetTriggerAndSyncOutput = dsoLANSetTriggerAndSyncOutput,
      .SetPeakDetect = dsoLANSetPeakDetect,
      .ClosePeakDetect = dsoLANClosePeakDetect,
      .StartCollectData = dsoLANStartCollectData,
      .StartTrigger = dsoLANStartTrigger,
      .ForceTrigger = [](uint32_t device) KV_LAMBDA_CALL -> uint32_t { return dsoLANForceTrigger(device); },
      .GetState = dsoLANGetState,
      .GetPackState = dsoLANGetPackState,
      .ReadCalibrationData = dsoLANReadCalibrationData,
      .WriteCalibrationData = dsoLANWriteCalibrationData,
      .GetData = dsoLANGetData,
      .OpenRollMode = dsoLANOpenRollMode,
      .CloseRollMode = dsoLANCloseRollMode,
      .StartRoll = dsoLANStartRoll,
      .GetRollData = dsoLANGetRollData,
      .GetScanData = dsoLANGetScanData,
      .GetFPGAVersion = dsoLANGetFPGAVersion,
      .GetHardVersion = dsoLANGetHardVersion,
      .GetIPAddr = dsoLANModeGetIPAddr,
      .DdsSetOnOff = ddsLANSetOnOff,
      .DdsSetFrequency = ddsLANSetFrequency,
      // ddsLANDownload returns 0 whatever its sends gave: a link that cannot
      // send shows in the command after it instead.
      .DdsDownload = [](uint32_t device, uint16_t count,
                        const uint16_t* points) KV_LAMBDA_CALL -> uint32_t {
        ddsLANDownload(device, count, points);
        return 1;
      },
      .GetDeviceSN = nullptr,
      .GetUSBModulVersion = nullptr,
      .WriteFlash = nullptr,
      .ReadFlash = nullptr,
  };
  return table;
}

}  // namespace kvlayer
