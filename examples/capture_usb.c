/* capture_usb: one triggered record in volts through libkvscope.
 *
 * Usage: capture_usb [ADDRESS [LENGTH]]   (defaults usb:0, 10240)
 *
 * kv_open takes the instrument (and its lock); kv_set_settings takes
 * volts per division, a sample rate and the trigger level in volts and
 * answers with the nearest steps the instrument has; kv_capture runs the
 * whole record sequence and delivers exactly LENGTH samples per channel.
 * Every call returns a status: kv_strerror() says what it means and
 * kv_last_error() what exactly failed. */
#include <stdio.h>
#include <stdlib.h>

#include "kvscope.h"

static int fail(kv_instrument* scope, int status, const char* what) {
  const char* detail = kv_last_error(scope);
  fprintf(stderr, "capture_usb: %s: %s (status %d)%s%s\n", what, kv_strerror(status), status,
          *detail ? ": " : "", detail);
  return 1;
}

static int print_channel(const kv_record* record, const kv_record_info* info, int channel) {
  kv_measurements m;
  float* volts = malloc(info->length * sizeof *volts);
  int status = volts ? kv_record_volts(record, channel, 0, info->length, volts) : KV_ERR_NO_MEMORY;
  if (status == KV_OK) {
    m.size = sizeof m;
    status = kv_measure(record, channel, &m);
  }
  if (status == KV_OK) {
    printf("  CH%d %g V/div: first sample %+.3f V, Vpp %.3f V, mean %+.3f V, frequency %.6g Hz%s\n",
           channel + 1, info->volts_per_div[channel], volts[0], m.vpp, m.mean, m.frequency_hz,
           m.over_range ? " (over range: the signal leaves the screen)" : "");
  }
  free(volts);
  return status;
}

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "usb:0";
  kv_instrument* scope = NULL;
  kv_settings wanted, chosen;
  kv_record* record = NULL;
  kv_record_info info;
  int status, c;

  status = kv_open(address, &scope);
  if (status != KV_OK) return fail(NULL, status, address);

  kv_settings_init(&wanted);
  for (c = 0; c < KV_CHANNELS; ++c) wanted.channel[c].volts_per_div = 1.0;
  wanted.sample_rate_hz = 1e6;
  wanted.record_length = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 10240;
  wanted.trigger_source = 0;
  wanted.trigger_level_v = 0.0;
  chosen.size = sizeof chosen;
  status = kv_set_settings(scope, &wanted, &chosen);
  if (status == KV_OK) status = kv_capture(scope, &record);
  if (status != KV_OK) {
    fail(scope, status, address);
    kv_close(scope);
    return 1;
  }

  info.size = sizeof info;
  kv_record_info_get(record, &info);
  printf("%s: %llu samples per channel at %.6g Sa/s (asked %.6g), trigger at sample %.0f%s\n",
         address, (unsigned long long)info.length, info.sample_rate_hz, wanted.sample_rate_hz,
         info.trigger_index, info.forced ? " (forced: no trigger came)" : "");
  for (c = 0; c < KV_CHANNELS && status == KV_OK; ++c) {
    if (info.channel_mask >> c & 1u) status = print_channel(record, &info, c);
  }
  kv_record_free(record);
  kv_close(scope);
  return status == KV_OK ? 0 : fail(NULL, status, "reading the record");
}
