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
      .prefix = "dsoKV",
      .dds_prefix = "dds",
      .datagrams = false,
      .ping_name = "dsoKVDeviceConnect",
      .no_answer = "could not open the device link (expected 1)",
      .Ping = [](uint32_t device) KV_LAMBDA_CALL -> uint32_t { return dsoKVDeviceConnect(device); },
      .Close = nullptr,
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
      .ReadCalibrationData = dsoKVReadCalibrationData,
      .WriteCalibrationData = dsoKVWriteCalibrationData,
      .CloseRollMode = dsoKVCloseRollMode,
      .GetFPGAVersion = dsoGetFPGAVersion,
      .GetHardVersion = [](uint32_t device) KV_LAMBDA_CALL -> uint32_t { return dsoGetHardVersion(device); },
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
      .prefix = "dsoLAN",
      .dds_prefix = "ddsLAN",
      .datagrams = true,
      .ping_name = "dsoLANModeGetIPAddr",
      .no_answer = "got no reply (expected one within the time-out)",
      .Ping = [](uint32_t device) KV_LAMBDA_CALL -> uint32_t {
        uint32_t a = 0, b = 0, c = 0;
        uint16_t port = 0;
        uint8_t mac[6] = {};
        return dsoLANModeGetIPAddr(device, &a, &b, &c, &port, mac);
      },
      .Close = dsoLANClose,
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
      .ReadCalibrationData = dsoLANReadCalibrationData,
      .WriteCalibrationData = dsoLANWriteCalibrationData,
      .CloseRollMode = dsoLANCloseRollMode,
      .GetFPGAVersion = dsoLANGetFPGAVersion,
      .GetHardVersion = dsoLANGetHardVersion,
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
