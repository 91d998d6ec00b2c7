/* capture_usb: one triggered capture of all four channels over USB.
 *
 * Usage: capture_usb [DEVICE [TIME_BASE [LENGTH]]]   (defaults 0, 18, 10240)
 *
 * The whole call sequence of a triggered record, in order:
 *
 *   1. Configure, in this order, before starting:
 *      read the calibration table; channels and trigger in one call
 *      (dsoKVSetCHAndTrigger); each channel's vertical position; the
 *      trigger level; the sample rate of the time-base step; the record
 *      length and trigger position; the trigger mode.
 *   2. Start: dsoKVStartCollectData begins a record (the instrument collects
 *      the pre-trigger share), then dsoKVStartTrigger arms the trigger.
 *   3. Poll the status about every 5 ms. dsoKVGetState tells the stage:
 *        0 idle (power-up, or after dsoKVInitSDRam)
 *        1 collecting the pre-trigger samples
 *        2 armed, waiting for the trigger
 *        3 triggered, collecting the post-trigger samples
 *        4 record complete
 *        5 rolling (roll mode on; no records, see scan_roll.c)
 *      dsoKVGetPackState reads 1 once a complete record is ready: that is the
 *      one bit to wait for. No trigger in time? dsoKVForceTrigger triggers
 *      now, and the pack state follows.
 *   4. Read: dsoKVGetData with a ReadControl that repeats the settings of
 *      step 1 (channel mask, time-base step, trigger source and position,
 *      length). It returns 1 when the record arrived whole.
 *
 * Every call returns 0 when the instrument cannot be reached or refused the
 * transfer; a status of 0 cannot be told from "idle", so the poll also has
 * a time limit. Units: time-base and volts-per-division steps are numbers;
 * the profile (example_support.h) gives them seconds and volts. */
#include <stdio.h>
#include <stdlib.h>

#include "KVHardDll.h"
#include "example_support.h"
#include "usb_setup.h"

#define TRIGGER_WAIT_MS 1000

int main(int argc, char** argv) {
  uint32_t device = argc > 1 ? (uint32_t)atoi(argv[1]) : 0;
  KvUsbSettings settings = {0xF, 18, 10240, 50, 0};
  ReadControl control = {0};
  uint16_t* channels[KV_CHANNELS];
  KvProfile profile;
  uint16_t c;

  if (argc > 2) settings.time_base = (uint16_t)atoi(argv[2]);
  if (argc > 3) settings.length = (uint32_t)strtoul(argv[3], NULL, 10);
  /* The profile gives steps and codes their units; dsoKVDeviceConnect
   * tells whether the instrument is there (usb_setup.c). */
  if (!kv_usb_open(device, &profile)) return 1;

  /* 1. Configure (usb_setup.c shows each call). */
  kv_usb_configure(device, &settings);

  /* 2. Start the record, then arm the trigger. */
  kv_check(dsoKVStartCollectData(device), "starting the acquisition");
  kv_check(dsoKVStartTrigger(device), "arming the trigger");

  /* 3. Poll until the pack state says the record is ready (usb_setup.c). */
  if (!kv_usb_wait_for_record(device, TRIGGER_WAIT_MS)) {
    fprintf(stderr, "the instrument never finished the record\n");
    return 1;
  }

  /* 4. Read the record: one array of `length` samples per channel, and a
   * ReadControl that repeats the settings the record was taken with. */
  for (c = 0; c < KV_CHANNELS; ++c) {
    channels[c] = calloc(settings.length ? settings.length : 1, sizeof(uint16_t));
    if (channels[c] == NULL) {
      fprintf(stderr, "not enough memory for %u samples\n", settings.length);
      return 1;
    }
  }
  control.ChannelMask = settings.channel_mask;
  control.TimeBaseIndex = settings.time_base;
  control.TriggerSource = settings.trigger_source;
  control.TriggerPosition = settings.trigger_position;
  control.ReadLength = settings.length;
  kv_check(dsoKVGetData(device, channels[0], channels[1], channels[2], channels[3], &control),
           "reading the record");

  printf("USB %u: %u samples per channel at %.6g samples/s (time-base step %u), "
         "%.6g s in all, trigger at sample %u\n",
         device, settings.length, kv_sample_rate_hz(&profile, settings.time_base, 0),
         settings.time_base, settings.length / kv_sample_rate_hz(&profile, settings.time_base, 0),
         settings.length * settings.trigger_position / 100);
  for (c = 0; c < KV_CHANNELS; ++c) {
    kv_print_channel(&profile, c, channels[c], settings.length, KV_VOLT_DIV_STEP, KV_POSITION);
    free(channels[c]);
  }
  return 0;
}
