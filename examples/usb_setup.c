#include "usb_setup.h"

#include <stdio.h>

#include "KVHardDll.h"
#include "example_support.h"

#define POLL_MS 5

void kv_usb_configure(uint32_t device, const KvUsbSettings* s) {
  /* The calibration table holds, per channel and volts-per-division step,
   * the levels for position 0 and 255; dsoKVSetCHPos reads it. */
  uint16_t levels[KV_CHANNELS * KV_VOLT_DIV_STEPS * 2];
  ChannelTriggerSettings input = {0};
  uint16_t c;
  kv_check(dsoKVReadCalibrationData(device, levels, KV_CHANNELS * KV_VOLT_DIV_STEPS * 2),
           "reading the calibration table");
  for (c = 0; c < KV_CHANNELS; ++c) {
    input.ChannelOn[c] = (s->channel_mask >> c) & 1u;
    input.VoltDivIndex[c] = KV_VOLT_DIV_STEP;
  }
  input.TriggerSource = s->trigger_source;
  kv_check(dsoKVSetCHAndTrigger(device, input), "channel and trigger setup");
  for (c = 0; c < KV_CHANNELS; ++c) {
    if ((s->channel_mask >> c) & 1u) {
      kv_check(dsoKVSetCHPos(device, levels, KV_VOLT_DIV_STEP, KV_POSITION, c),
               "channel position");
    }
  }
  kv_check(dsoKVSetVTriggerLevel(device, 0, KV_TRIGGER_LEVEL), "trigger level");
  kv_check(dsoKVSetSampleRate(device, s->time_base, 0), "sample rate");
  kv_check(dsoKVSetHTriggerLength(device, s->length, s->trigger_position, s->time_base, 0),
           "record length");
  /* Edge trigger, rising (polarity 0); the sync output stays off. */
  kv_check(dsoKVSetTriggerAndSyncOutput(device, 0, 0, 0, 0, 0, 0, 0, 0), "trigger mode");
}

static int poll_pack_state(uint32_t device, unsigned limit_ms) {
  unsigned waited;
  for (waited = 0; waited < limit_ms; waited += POLL_MS) {
    if (dsoKVGetPackState(device) == 1) return 1;
    kv_sleep_ms(POLL_MS);
  }
  return 0;
}

int kv_usb_wait_for_record(uint32_t device, unsigned trigger_wait_ms) {
  if (poll_pack_state(device, trigger_wait_ms)) return 1;
  printf("no trigger within %u ms (state %u), forcing it\n", trigger_wait_ms,
         dsoKVGetState(device));
  kv_check(dsoKVForceTrigger(device) != 0, "forcing the trigger");
  return poll_pack_state(device, trigger_wait_ms);
}

int kv_usb_open(uint32_t device, KvProfile* profile) {
  if (!kv_load_profile(profile)) return 0;
  if (!dsoKVDeviceConnect(device)) {
    fprintf(stderr, "no instrument at USB index %u\n", device);
    return 0;
  }
  return 1;
}

void kv_usb_take_record(uint32_t device, const KvUsbSettings* settings) {
  kv_usb_configure(device, settings);
  kv_check(dsoKVStartCollectData(device), "starting the acquisition");
  kv_check(dsoKVStartTrigger(device), "arming the trigger");
  kv_check(kv_usb_wait_for_record(device, 1000), "waiting for the record");
}
