/* raw_capture: one triggered record over USB through the device library's
 * own exports, in codes and steps. The other examples use libkvscope
 * (kvscope.h), which runs this sequence for you and gives volts and
 * seconds; this one shows what it is made of.
 *
 * Usage: raw_capture [DEVICE [TIME_BASE [LENGTH]]]   (defaults 0, 18, 10240)
 *
 * The call sequence of a triggered record, in order:
 *
 *   1. Configure, in this order, before starting:
 *      read the calibration table; channels and trigger in one call
 *      (dsoKVSetCHAndTrigger); each channel's vertical position; the
 *      trigger level; the sample rate of the time-base step; the record
 *      length and trigger position; the trigger mode.
 *   2. Start: dsoKVStartCollectData begins a record (the instrument collects
 *      the pre-trigger share), then dsoKVStartTrigger arms the trigger.
 *   3. Poll dsoKVGetPackState about every 5 ms: it reads 1 once a complete
 *      record is ready. No trigger in time? dsoKVForceTrigger triggers now.
 *   4. Read: dsoKVGetData with a ReadControl that repeats the settings of
 *      step 1 (channel mask, time-base step, trigger source and position,
 *      length). It returns 1 when the record arrived whole.
 *
 * Every call returns 0 when the instrument cannot be reached or refused the
 * transfer; a status of 0 cannot be told from "idle", so the poll also has
 * a time limit. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "KVHardDll.h"

#define CHANNELS 4
#define VOLT_DIV_STEPS 9
#define VOLT_DIV_STEP 5   /* a volts-per-division step number */
#define POSITION 128      /* channel position code: mid-scale */
#define TRIGGER_LEVEL 128 /* trigger level code, 0..255 */
#define TRIGGER_POSITION 50
#define POLL_MS 5
#define TRIGGER_WAIT_MS 1000

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s failed (instrument not reached or transfer refused)\n", what);
    exit(1);
  }
}

static void configure(uint32_t device, uint16_t time_base, uint32_t length) {
  /* Per channel and volts-per-division step, the calibration levels for
   * position 0 and 255; dsoKVSetCHPos reads them. */
  uint16_t levels[CHANNELS * VOLT_DIV_STEPS * 2];
  ChannelTriggerSettings input = {0};
  uint16_t c;
  check(dsoKVReadCalibrationData(device, levels, CHANNELS * VOLT_DIV_STEPS * 2),
        "reading the calibration table");
  for (c = 0; c < CHANNELS; ++c) {
    input.ChannelOn[c] = 1;
    input.VoltDivIndex[c] = VOLT_DIV_STEP;
  }
  input.TriggerSource = 0;
  check(dsoKVSetCHAndTrigger(device, input), "channel and trigger setup");
  for (c = 0; c < CHANNELS; ++c) {
    check(dsoKVSetCHPos(device, levels, VOLT_DIV_STEP, POSITION, c), "channel position");
  }
  check(dsoKVSetVTriggerLevel(device, 0, TRIGGER_LEVEL), "trigger level");
  check(dsoKVSetSampleRate(device, time_base, 0), "sample rate");
  check(dsoKVSetHTriggerLength(device, length, TRIGGER_POSITION, time_base, 0), "record length");
  /* Edge trigger, rising (polarity 0); the sync output stays off. */
  check(dsoKVSetTriggerAndSyncOutput(device, 0, 0, 0, 0, 0, 0, 0, 0), "trigger mode");
}

static int record_ready(uint32_t device, unsigned limit_ms) {
  struct timespec pause = {0, POLL_MS * 1000000L};
  unsigned waited;
  for (waited = 0; waited < limit_ms; waited += POLL_MS) {
    if (dsoKVGetPackState(device) == 1) return 1;
    nanosleep(&pause, NULL);
  }
  return 0;
}

int main(int argc, char** argv) {
  uint32_t device = argc > 1 ? (uint32_t)atoi(argv[1]) : 0;
  uint16_t time_base = argc > 2 ? (uint16_t)atoi(argv[2]) : 18;
  uint32_t length = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 10240;
  ReadControl control = {0};
  uint16_t* channels[CHANNELS];
  uint16_t c;
  uint32_t i;

  if (!dsoKVDeviceConnect(device)) {
    fprintf(stderr, "no instrument at USB index %u\n", device);
    return 1;
  }
  configure(device, time_base, length);
  check(dsoKVStartCollectData(device), "starting the acquisition");
  check(dsoKVStartTrigger(device), "arming the trigger");
  if (!record_ready(device, TRIGGER_WAIT_MS)) {
    printf("no trigger within %u ms, forcing it\n", TRIGGER_WAIT_MS);
    check(dsoKVForceTrigger(device) != 0, "forcing the trigger");
    check(record_ready(device, TRIGGER_WAIT_MS), "waiting for the record");
  }

  for (c = 0; c < CHANNELS; ++c) {
    channels[c] = calloc(length ? length : 1, sizeof(uint16_t));
    check(channels[c] != NULL, "allocating the sample arrays");
  }
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = time_base;
  control.TriggerSource = 0;
  control.TriggerPosition = TRIGGER_POSITION;
  control.ReadLength = length;
  check(dsoKVGetData(device, channels[0], channels[1], channels[2], channels[3], &control),
        "reading the record");

  printf("USB %u: %u samples per channel at time-base step %u, trigger at sample %u\n", device,
         length, time_base, length * TRIGGER_POSITION / 100);
  for (c = 0; c < CHANNELS; ++c) {
    uint16_t low = 255, high = 0;
    for (i = 0; i < length; ++i) {
      if (channels[c][i] < low) low = channels[c][i];
      if (channels[c][i] > high) high = channels[c][i];
    }
    printf("  CH%u codes %u..%u\n", c + 1, low, high);
    free(channels[c]);
  }
  return 0;
}
