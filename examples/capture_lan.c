/* capture_lan: the triggered capture of capture_usb.c over Ethernet/WiFi.
 *
 * Usage: capture_lan ADDRESS PORT [TIME_BASE [LENGTH]]   (defaults 18, 10240)
 *
 * The call order is the USB one (see capture_usb.c for each step), with the
 * dsoLAN twins, between opening and closing a connection slot:
 *   0. dsoLANInit(slot, address, port) opens slot 0..31; UDP has no
 *      connection, so a query that gets an answer (here the network
 *      settings) is what shows the instrument is there.
 *   1. configure, 2. start and arm, 3. poll dsoLANGetPackState until 1
 *      (force on time-out), 4. dsoLANGetData into the four arrays;
 *   5. dsoLANClose(slot).
 * A query that gets no answer within about 100 ms reads as 0. */
#include <stdio.h>
#include <stdlib.h>

#include "KVLANDll.h"
#include "example_support.h"

#define SLOT 0
#define VOLT_DIV_STEP 5
#define POSITION 128
#define TRIGGER_LEVEL 128
#define TRIGGER_POSITION 50
#define POLL_MS 5
#define TRIGGER_WAIT_MS 1000

static int wait_for_record(unsigned limit_ms) {
  unsigned waited;
  for (waited = 0; waited < limit_ms; waited += POLL_MS) {
    if (dsoLANGetPackState(SLOT) == 1) return 1;
    kv_sleep_ms(POLL_MS);
  }
  return 0;
}

static void configure(uint16_t time_base, uint32_t length) {
  uint16_t levels[KV_CHANNELS * KV_VOLT_DIV_STEPS * 2];
  ChannelTriggerSettings input = {0};
  uint16_t c;
  kv_check(dsoLANReadCalibrationData(SLOT, levels, KV_CHANNELS * KV_VOLT_DIV_STEPS * 2),
           "reading the calibration table");
  for (c = 0; c < KV_CHANNELS; ++c) {
    input.ChannelOn[c] = 1;
    input.VoltDivIndex[c] = VOLT_DIV_STEP;
  }
  kv_check(dsoLANSetCHAndTrigger(SLOT, input), "channel and trigger setup");
  for (c = 0; c < KV_CHANNELS; ++c) {
    kv_check(dsoLANSetCHPos(SLOT, levels, VOLT_DIV_STEP, POSITION, c), "channel position");
  }
  kv_check(dsoLANSetVTriggerLevel(SLOT, 0, TRIGGER_LEVEL), "trigger level");
  kv_check(dsoLANSetSampleRate(SLOT, time_base, 0), "sample rate");
  kv_check(dsoLANSetHTriggerLength(SLOT, length, TRIGGER_POSITION, time_base, 0), "record length");
  kv_check(dsoLANSetTriggerAndSyncOutput(SLOT, 0, 0, 0, 0, 0, 0, 0, 0), "trigger mode");
}

int main(int argc, char** argv) {
  uint16_t time_base = argc > 3 ? (uint16_t)atoi(argv[3]) : 18;
  uint32_t length = argc > 4 ? (uint32_t)strtoul(argv[4], NULL, 10) : 10240;
  uint32_t first, second, third;
  uint16_t port;
  uint8_t mac[6];
  ReadControl control = {0};
  uint16_t* channels[KV_CHANNELS];
  KvProfile profile;
  uint16_t c;

  if (argc < 3) {
    fprintf(stderr, "usage: %s ADDRESS PORT [TIME_BASE [LENGTH]]\n", argv[0]);
    return 2;
  }
  if (!kv_load_profile(&profile)) return 1;
  kv_check(dsoLANInit(SLOT, argv[1], (uint32_t)atoi(argv[2])) != 0, "opening a UDP socket");
  if (!dsoLANModeGetIPAddr(SLOT, &first, &second, &third, &port, mac)) {
    fprintf(stderr, "no answer from %s:%s\n", argv[1], argv[2]);
    dsoLANClose(SLOT);
    return 1;
  }

  configure(time_base, length);
  kv_check(dsoLANStartCollectData(SLOT), "starting the acquisition");
  kv_check(dsoLANStartTrigger(SLOT), "arming the trigger");
  if (!wait_for_record(TRIGGER_WAIT_MS)) {
    printf("no trigger within %u ms, forcing it\n", TRIGGER_WAIT_MS);
    kv_check(dsoLANForceTrigger(SLOT), "forcing the trigger");
    if (!wait_for_record(TRIGGER_WAIT_MS)) {
      fprintf(stderr, "the instrument never finished the record\n");
      return 1;
    }
  }

  for (c = 0; c < KV_CHANNELS; ++c) {
    channels[c] = calloc(length ? length : 1, sizeof(uint16_t));
    if (channels[c] == NULL) {
      fprintf(stderr, "not enough memory for %u samples\n", length);
      return 1;
    }
  }
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = TRIGGER_POSITION;
  control.ReadLength = length;
  kv_check(dsoLANGetData(SLOT, channels[0], channels[1], channels[2], channels[3], &control),
           "reading the record");
  dsoLANClose(SLOT);

  printf("LAN %s:%s: %u samples per channel at %.6g samples/s (time-base step %u)\n", argv[1],
         argv[2], length, kv_sample_rate_hz(&profile, time_base, 0), time_base);
  for (c = 0; c < KV_CHANNELS; ++c) {
    kv_print_channel(&profile, c, channels[c], length, VOLT_DIV_STEP, POSITION);
    free(channels[c]);
  }
  return 0;
}
