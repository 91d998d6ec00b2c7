/* capture_interpolated: a capture at a fast time base, interpolated.
 *
 * Usage: capture_interpolated [DEVICE [TIME_BASE [INSERT_METHOD]]]
 *        (defaults 0, 2, 0; TIME_BASE 0..9)
 *
 * At time-base steps 0 to 9 the converters sample too slowly for the screen,
 * so dsoSDGetData reads the record like dsoKVGetData and has KVSoftDll
 * interpolate each channel (dsoSFInsert; INSERT_METHOD chooses how, see
 * KVSoftDll.h). From step 10 on it is exactly dsoKVGetData. The call order
 * is that of capture_usb.c; only the read differs. Channels 1 and 3 are on:
 * a lone channel of a pair uses both converters of its pair at these steps. */
#include <stdio.h>
#include <stdlib.h>

#include "KVHardDll.h"
#include "example_support.h"
#include "usb_setup.h"

#define LENGTH 4096

int main(int argc, char** argv) {
  uint32_t device = argc > 1 ? (uint32_t)atoi(argv[1]) : 0;
  uint32_t method = argc > 3 ? (uint32_t)atoi(argv[3]) : 0;
  KvUsbSettings settings = {0x5, 2, LENGTH, 50, 0};
  static uint16_t channels[KV_CHANNELS][LENGTH];
  ReadControl control = {0};
  KvProfile profile;
  unsigned c;

  if (argc > 2) settings.time_base = (uint16_t)atoi(argv[2]);
  if (!kv_usb_open(device, &profile)) return 1;
  kv_usb_take_record(device, &settings);
  control.ChannelMask = settings.channel_mask;
  control.TimeBaseIndex = settings.time_base;
  control.TriggerSource = settings.trigger_source;
  control.TriggerPosition = settings.trigger_position;
  control.ReadLength = LENGTH;
  kv_check(dsoSDGetData(device, channels[0], channels[1], channels[2], channels[3], &control,
                        method),
           "reading the interpolated record");
  printf("USB %u: %u interpolated samples per channel, time-base step %u "
         "(%.6g samples/s before interpolation)\n",
         device, LENGTH, settings.time_base, kv_sample_rate_hz(&profile, settings.time_base, 0));
  for (c = 0; c < KV_CHANNELS; c += 2) {
    kv_print_channel(&profile, c, channels[c], LENGTH, KV_VOLT_DIV_STEP, KV_POSITION);
  }
  return 0;
}
