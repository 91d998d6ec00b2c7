/* Helpers the examples share: the instrument profile read from the SDK's
 * data files, unit conversions, a millisecond sleep and a channel summary.
 *
 * The libraries move raw 8-bit sample codes and step numbers; what they mean
 * in volts and seconds is the instrument profile, installed beside the SDK as
 * share/kvscope/instrument-profile.txt (volts per division, codes per
 * division, mid-scale code, converter clock) and share/kvscope/
 * time-base-steps.txt (the sample-rate counter of every time-base step). */
#ifndef KV_EXAMPLE_SUPPORT_H
#define KV_EXAMPLE_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#define KV_VOLT_DIV_STEPS 9
#define KV_TIME_BASE_STEPS 38
#define KV_CHANNELS 4

typedef struct KvProfile {
  double converter_clock_hz;
  double codes_per_division;
  double midscale_code;
  double divisions;
  double volts_per_division[KV_VOLT_DIV_STEPS];
  int32_t counter[KV_TIME_BASE_STEPS];
  int32_t high_rate_counter[KV_TIME_BASE_STEPS];
} KvProfile;

/* Loads the profile from $KVSCOPE_DATA_DIR, else the data folder the example
 * was built against; $KVSCOPE_PROFILE names a profile file that overrides the
 * installed one. Prints what failed and returns 0 when a file is missing or
 * malformed, 1 when loaded. */
int kv_load_profile(KvProfile* profile);

/* Samples per second at a time-base step: clock / (1 - counter). */
double kv_sample_rate_hz(const KvProfile* profile, unsigned time_base, int high_rate);

/* A sample code as volts: (code - position) / codes per division * volts per division. */
double kv_code_to_volts(const KvProfile* profile, double code, unsigned volt_div_step,
                        double position_code);

void kv_sleep_ms(unsigned milliseconds);

/* Prints min, max and mean of one channel's codes, and the same in volts. */
void kv_print_channel(const KvProfile* profile, unsigned channel, const uint16_t* samples,
                      size_t count, unsigned volt_div_step, double position_code);

/* Exits with a message naming the call when `ok` is 0. */
void kv_check(int ok, const char* what);

#endif
