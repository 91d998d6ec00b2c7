/* scan_roll: the two streams of the slow time bases.
 *
 * Usage: scan_roll [DEVICE [ROLL_CALLS]]   (defaults 0, 400)
 *
 * Scan: configure and start as capture_usb.c does (no trigger wait), set
 * ReadProgress to 0 and call dsoSDKVGetScanData again and again; each call
 * adds what arrived since the last one to the arrays from position
 * ReadProgress on, and the record is complete when ReadProgress equals
 * ReadLength. A call that returns 0 read nothing: call again.
 *
 * Roll: dsoKVOpenRollMode, dsoKVStartCollectData, then dsoKVStartRoll arms
 * the readout. The first dsoSDKVGetRollData call (ReadProgress 0) drops what
 * was armed and returns 0; every later call adds 32 samples per channel to a
 * window of the latest 10240 (ReadProgress climbs to 10240, then the window
 * slides). dsoKVCloseRollMode ends it. At time-base step 24 and above each
 * delivered sample stands for four raw ones. */
#include <stdio.h>
#include <stdlib.h>

#include "KVHardDll.h"
#include "example_support.h"
#include "usb_setup.h"

#define SCAN_LENGTH 2048
#define ROLL_WINDOW 10240
#define SCAN_TIME_BASE 24
#define ROLL_TIME_BASE 26
#define MAX_SCAN_CALLS 1000

static uint16_t channels[KV_CHANNELS][ROLL_WINDOW];

static ReadControl control_for(const KvUsbSettings* s) {
  ReadControl control = {0};
  control.ChannelMask = s->channel_mask;
  control.TimeBaseIndex = s->time_base;
  control.TriggerSource = s->trigger_source;
  control.TriggerPosition = s->trigger_position;
  control.ReadLength = s->length;
  control.ReadProgress = 0; /* 0 starts a new sequence */
  return control;
}

static void scan(uint32_t device, const KvProfile* profile) {
  KvUsbSettings settings = {0xF, SCAN_TIME_BASE, SCAN_LENGTH, 10, 0};
  ReadControl control = control_for(&settings);
  unsigned calls = 0;
  kv_usb_configure(device, &settings);
  kv_check(dsoKVStartCollectData(device), "starting the scan");
  while (control.ReadProgress < control.ReadLength && calls++ < MAX_SCAN_CALLS) {
    dsoSDKVGetScanData(device, channels[0], channels[1], channels[2], channels[3], &control);
  }
  printf("scan: %u of %u samples per channel in %u calls, %.6g samples/s\n",
         control.ReadProgress, control.ReadLength, calls,
         kv_sample_rate_hz(profile, SCAN_TIME_BASE, 0) / 4);
  kv_check(control.ReadProgress == control.ReadLength, "completing the scan");
  kv_print_channel(profile, 0, channels[0], SCAN_LENGTH, KV_VOLT_DIV_STEP, KV_POSITION);
}

static void roll(uint32_t device, const KvProfile* profile, unsigned calls) {
  KvUsbSettings settings = {0xF, ROLL_TIME_BASE, ROLL_WINDOW, 0, 0};
  ReadControl control = control_for(&settings);
  unsigned i, delivered = 0;
  kv_usb_configure(device, &settings);
  kv_check(dsoKVOpenRollMode(device), "switching roll mode on");
  kv_check(dsoKVStartCollectData(device), "starting the acquisition");
  kv_check(dsoKVStartRoll(device) != 0, "arming the roll readout");
  for (i = 0; i < calls; ++i) {
    uint16_t ok = dsoSDKVGetRollData(device, channels[0], channels[1], channels[2], channels[3],
                                     &control);
    if (ok) delivered += 32;
  }
  kv_check(dsoKVCloseRollMode(device), "switching roll mode off");
  printf("roll: %u calls, %u new samples per channel, window holds %u\n", calls, delivered,
         control.ReadProgress > 1 ? control.ReadProgress : 0);
  kv_check(delivered > 0, "reading roll data");
  kv_print_channel(profile, 0, channels[0], control.ReadProgress > 1 ? control.ReadProgress : 0,
                   KV_VOLT_DIV_STEP, KV_POSITION);
}

int main(int argc, char** argv) {
  uint32_t device = argc > 1 ? (uint32_t)atoi(argv[1]) : 0;
  unsigned calls = argc > 2 ? (unsigned)atoi(argv[2]) : 400;
  KvProfile profile;
  if (!kv_usb_open(device, &profile)) return 1;
  scan(device, &profile);
  roll(device, &profile, calls);
  return 0;
}
