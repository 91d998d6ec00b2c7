#include "cli/scope_api.h"

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "cli/portable.h"

namespace kvscope {

const ScopeApi& UsbApi() {
  static const ScopeApi api = {
      "usb",
      dsoKVSetCHAndTrigger,
      dsoKVSetCHPos,
      dsoKVSetVTriggerLevel,
      dsoKVSetHTriggerLength,
      dsoKVSetSampleRate,
      dsoKVSetTriggerAndSyncOutput,
      dsoKVInitSDRam,
      dsoKVStartCollectData,
      dsoKVStartTrigger,
      dsoKVForceTrigger,
      dsoKVGetPackState,
      dsoKVReadCalibrationData,
      dsoKVGetData,
      dsoKVOpenRollMode,
      dsoKVCloseRollMode,
      dsoKVStartRoll,
      dsoSDKVGetRollData,
      dsoGetFPGAVersion,
      [](uint32_t device) KV_LAMBDA_CALL -> uint32_t { return dsoGetHardVersion(device); },
      dsoUSBModeSetIPAddr,
      dsoUSBModeGetIPAddr,
      dsoGetLANEnable,
      ddsSetOnOff,
      ddsSetFrequency,
      ddsDownload,
      dsoGetDeviceSN,
      dsoGetUSBModulVersion,
      dsoWriteFlash,
      dsoReadFlash,
  };
  return api;
}

const ScopeApi& LanApi() {
  static const ScopeApi api = {
      "lan",
      dsoLANSetCHAndTrigger,
      dsoLANSetCHPos,
      dsoLANSetVTriggerLevel,
      dsoLANSetHTriggerLength,
      dsoLANSetSampleRate,
      dsoLANSetTriggerAndSyncOutput,
      dsoLANInitSDRam,
      dsoLANStartCollectData,
      dsoLANStartTrigger,
      [](uint32_t device) KV_LAMBDA_CALL -> uint32_t { return dsoLANForceTrigger(device); },
      dsoLANGetPackState,
      dsoLANReadCalibrationData,
      dsoLANGetData,
      dsoLANOpenRollMode,
      dsoLANCloseRollMode,
      dsoLANStartRoll,
      dsoSDLANGetRollData,
      dsoLANGetFPGAVersion,
      dsoLANGetHardVersion,
      dsoLANModeSetIPAddr,
      dsoLANModeGetIPAddr,
      dsoLANGetLanEnable,
      ddsLANSetOnOff,
      ddsLANSetFrequency,
      // ddsLANDownload returns 0 whatever its sends gave: a link that cannot
      // send shows in the command after it instead.
      [](uint32_t device, uint16_t count, const uint16_t* points) KV_LAMBDA_CALL -> uint32_t {
        ddsLANDownload(device, count, points);
        return 1;
      },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return api;
}

}  // namespace kvscope
