/* dds_arbitrary: plays an arbitrary waveform on the signal generator.
 *
 * Usage: dds_arbitrary [DEVICE [FREQUENCY_HZ]]   (defaults 0, 1000)
 *
 * Order: ddsSetFrequency first, since it says how many points the table
 * must have and how many signal periods they hold; then build the table
 * (16-bit points, here 12-bit codes of a sine with its third harmonic) and
 * ddsDownload it; ddsSetOnOff(1) starts the output. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "KVHardDll.h"

#define MAX_POINTS 4096
#define MIDSCALE 2048.0
#define AMPLITUDE 1500.0
#define PI 3.14159265358979323846

int main(int argc, char** argv) {
  uint32_t device = argc > 1 ? (uint32_t)atoi(argv[1]) : 0;
  double frequency = argc > 2 ? atof(argv[2]) : 1000.0;
  uint16_t length = 0, periods = 0, i;
  static uint16_t table[MAX_POINTS];

  if (!ddsSetFrequency(device, frequency, &length, &periods)) {
    fprintf(stderr, "setting %g Hz failed (no instrument, or no such frequency)\n", frequency);
    return 1;
  }
  if (length == 0 || length > MAX_POINTS) {
    fprintf(stderr, "the generator asked for %u points\n", length);
    return 1;
  }
  for (i = 0; i < length; ++i) {
    double phase = 2.0 * PI * periods * i / length;
    table[i] = (uint16_t)(MIDSCALE + AMPLITUDE * (0.8 * sin(phase) + 0.2 * sin(3.0 * phase)));
  }
  if (!ddsDownload(device, length, table) || !ddsSetOnOff(device, 1)) {
    fprintf(stderr, "downloading the waveform failed\n");
    return 1;
  }
  printf("DDS on USB %u: %g Hz, %u points holding %u period(s)\n", device, frequency, length,
         periods);
  return 0;
}
