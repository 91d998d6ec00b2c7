/* scan_roll: the two streams of the slow time bases, to a callback.
 *
 * Usage: scan_roll [ADDRESS [SAMPLES]]   (defaults usb:0, 2000)
 *
 * A roll shows the input continuously (roll mode); a scan fills one record
 * from now on without a trigger. kv_stream hands every chunk to the
 * callback as it arrives, in volts and codes, counts lost chunks as gaps
 * and leaves roll mode on every path; kv_abort() from another thread or a
 * signal handler ends it cleanly. */
#include <stdio.h>
#include <stdlib.h>

#include "kvscope.h"

#define SAMPLE_RATE_HZ 5000.0

typedef struct summary {
  unsigned chunks;
  float low, high;
} summary;

/* Called for every chunk; returns 0 to go on. */
static int on_chunk(void* user, const kv_chunk* chunk) {
  summary* s = user;
  size_t i;
  ++s->chunks;
  for (i = 0; chunk->volts[0] != NULL && i < chunk->count; ++i) {
    if (chunk->volts[0][i] < s->low) s->low = chunk->volts[0][i];
    if (chunk->volts[0][i] > s->high) s->high = chunk->volts[0][i];
  }
  return 0;
}

static int stream(kv_instrument* scope, int kind, uint64_t samples) {
  summary s = {0, 1e30f, -1e30f};
  kv_record_info info;
  kv_stream_stats stats;
  int status;
  info.size = sizeof info;
  stats.size = sizeof stats;
  status = kv_stream(scope, kind, samples, on_chunk, &s, &info, &stats);
  if (status != KV_OK) {
    fprintf(stderr, "scan_roll: %s: %s (status %d) %s\n", kind == KV_STREAM_ROLL ? "roll" : "scan",
            kv_strerror(status), status, kv_last_error(scope));
    return status;
  }
  printf("%s: %llu samples per channel at %.6g Sa/s in %u chunks, %llu gap(s), "
         "CH1 %.3f V to %.3f V\n", kind == KV_STREAM_ROLL ? "roll" : "scan",
         (unsigned long long)stats.samples, info.sample_rate_hz, s.chunks,
         (unsigned long long)stats.gaps, s.low, s.high);
  return KV_OK;
}

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "usb:0";
  uint64_t samples = argc > 2 ? strtoull(argv[2], NULL, 10) : 2000;
  kv_instrument* scope = NULL;
  kv_settings settings;
  int status = kv_open(address, &scope);

  if (status != KV_OK) {
    fprintf(stderr, "scan_roll: %s: %s (status %d)\n", address, kv_strerror(status), status);
    return 1;
  }
  kv_settings_init(&settings);
  settings.sample_rate_hz = SAMPLE_RATE_HZ;
  status = kv_set_settings(scope, &settings, NULL);
  if (status != KV_OK) {
    fprintf(stderr, "scan_roll: settings: %s (status %d) %s\n", kv_strerror(status), status,
            kv_last_error(scope));
  }
  if (status == KV_OK) status = stream(scope, KV_STREAM_ROLL, samples);
  if (status == KV_OK) status = stream(scope, KV_STREAM_SCAN, samples);
  kv_close(scope);
  return status == KV_OK ? 0 : 1;
}
