/* A C99 program's use of the layer, compiled against kvscope.h alone: open,
 * settings in units, a capture in volts, a measurement, a file, and the
 * status and text of a missing instrument. Each function returns 0 or
 * writes what went wrong into `why`. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "kvscope.h"
#include "tests/libkvscope/c_api.h"

static int Problem(char *why, size_t size, const char *what, int status, kv_instrument *h) {
  snprintf(why, size, "%s: %s (%s)", what, kv_strerror(status), kv_last_error(h));
  return 1;
}

int c_api_capture(const char *address, const char *csv_path, char *why, size_t size) {
  kv_instrument *h = NULL;
  kv_settings s;
  kv_record *r = NULL;
  kv_record_info info;
  kv_measurements m;
  float volts[1000];
  int status = kv_open(address, &h);
  if (status != KV_OK) return Problem(why, size, "kv_open", status, NULL);
  memset(&s, 0, sizeof s);
  s.size = sizeof s;
  kv_settings_init(&s);
  s.channel[0].volts_per_div = 0.5;
  s.seconds_per_div = 1e-3; /* exactly 10 ms: 10000 samples at 1 MS/s */
  status = kv_set_settings(h, &s, &s);
  if (status == KV_OK) status = kv_capture(h, &r);
  if (status != KV_OK) {
    Problem(why, size, "capture", status, h);
    kv_close(h);
    return 1;
  }
  memset(&info, 0, sizeof info);
  info.size = sizeof info;
  memset(&m, 0, sizeof m);
  m.size = sizeof m;
  status = kv_record_info_get(r, &info);
  if (status == KV_OK) status = kv_record_volts(r, 0, 0, 1000, volts);
  if (status == KV_OK) status = kv_measure(r, 0, &m);
  if (status == KV_OK) status = kv_record_save(r, csv_path, KV_FORMAT_CSV, 0);
  kv_record_free(r);
  kv_close(h);
  if (status != KV_OK) return Problem(why, size, "record", status, NULL);
  /* CH1 is kvsim's 1 kHz sine of 2 V peak. */
  if (info.length != 10000 || fabs(m.frequency_hz - 1000) > 10 || fabs(m.vpp - 4) > 0.3) {
    snprintf(why, size, "length %lu, %g Hz, %g Vpp", (unsigned long)info.length, m.frequency_hz, m.vpp);
    return 1;
  }
  return 0;
}

int c_api_missing(const char *address, char *why, size_t size) {
  kv_instrument *h = NULL;
  int status = kv_open(address, &h);
  snprintf(why, size, "%d %s: %s", status, kv_strerror(status), kv_last_error(NULL));
  return status == KV_ERR_NOT_FOUND && h == NULL && strstr(kv_last_error(NULL), address) != NULL ? 0 : 1;
}
