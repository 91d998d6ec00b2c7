/* dds_arbitrary: plays an arbitrary waveform on the signal generator and
 * measures it on channel 4 (which kvsim wires to the generator).
 *
 * Usage: dds_arbitrary [ADDRESS [FREQUENCY_HZ]]   (defaults usb:0, 1000)
 *
 * A table is one period of DAC codes 0..4095 (2048 the middle), 1 to 4096
 * points; kv_dds_table plays it at the frequency asked and says which
 * frequency the generator really plays. kv_dds_shape plays the built-in
 * shapes with an amplitude in peak volts. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "kvscope.h"

#define POINTS 1024
#define MIDSCALE 2048.0
#define SPAN 1500.0
#define PI 3.14159265358979323846
#define GENERATOR_CHANNEL 3

static int fail(kv_instrument* scope, int status) {
  fprintf(stderr, "dds_arbitrary: %s (status %d) %s\n", kv_strerror(status), status,
          kv_last_error(scope));
  kv_close(scope);
  return 1;
}

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "usb:0";
  double frequency = argc > 2 ? atof(argv[2]) : 1000.0, played = 0.0;
  static uint16_t table[POINTS];
  kv_instrument* scope = NULL;
  kv_settings settings;
  kv_record* record = NULL;
  kv_measurements m;
  int status, i;

  /* A sine with a third harmonic: a shape the built-in ones do not have. */
  for (i = 0; i < POINTS; ++i) {
    double phase = 2.0 * PI * i / POINTS;
    table[i] = (uint16_t)lround(MIDSCALE + SPAN * (0.8 * sin(phase) + 0.2 * sin(3.0 * phase)));
  }
  status = kv_open(address, &scope);
  if (status != KV_OK) return fail(scope, status);
  status = kv_dds_table(scope, table, POINTS, frequency, &played);
  if (status != KV_OK) return fail(scope, status);
  printf("playing a %d-point table at %.6g Hz (asked %.6g Hz)\n", POINTS, played, frequency);

  kv_settings_init(&settings);
  settings.channel[GENERATOR_CHANNEL].volts_per_div = 0.5;
  settings.sample_rate_hz = 1e6;
  settings.trigger_source = GENERATOR_CHANNEL;
  status = kv_set_settings(scope, &settings, NULL);
  if (status == KV_OK) status = kv_capture(scope, &record);
  m.size = sizeof m;
  if (status == KV_OK) status = kv_measure(record, GENERATOR_CHANNEL, &m);
  kv_record_free(record);
  if (status != KV_OK) return fail(scope, status);
  printf("CH4 measures %.6g Hz, Vpp %.3f V\n", m.frequency_hz, m.vpp);
  status = kv_dds_output(scope, 0);
  if (status != KV_OK) return fail(scope, status);
  kv_close(scope);
  return 0;
}
