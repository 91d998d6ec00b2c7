#define _POSIX_C_SOURCE 200809L
#include "example_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef KVSCOPE_DATA_DIR
#define KVSCOPE_DATA_DIR "/usr/share/kvscope"
#endif

static const char* data_dir(void) {
  const char* dir = getenv("KVSCOPE_DATA_DIR");
  return (dir != NULL && dir[0] != '\0') ? dir : KVSCOPE_DATA_DIR;
}

static FILE* open_data(const char* name, char* path, size_t size) {
  FILE* file;
  snprintf(path, size, "%s/%s", data_dir(), name);
  file = fopen(path, "r");
  if (file == NULL) fprintf(stderr, "cannot read %s\n", path);
  return file;
}

/* One "key = value" line of the profile's text form. */
static int profile_line(KvProfile* profile, char* line) {
  char* eq = strchr(line, '=');
  char* key = line;
  char* end;
  int i;
  if (eq == NULL) return 0;
  *eq = '\0';
  key[strcspn(key, " \t")] = '\0';
  if (strcmp(key, "volts_per_division") == 0) {
    char* cursor = eq + 1;
    for (i = 0; i < KV_VOLT_DIV_STEPS; ++i) {
      profile->volts_per_division[i] = strtod(cursor, &end);
      if (end == cursor) return 0;
      cursor = end;
    }
    return 1;
  }
  {
    double value = strtod(eq + 1, &end);
    if (end == eq + 1) return 0;
    if (strcmp(key, "converter_clock_hz") == 0) profile->converter_clock_hz = value;
    else if (strcmp(key, "codes_per_division") == 0) profile->codes_per_division = value;
    else if (strcmp(key, "midscale_code") == 0) profile->midscale_code = value;
    else if (strcmp(key, "divisions") == 0) profile->divisions = value;
    else return 0;
  }
  return 1;
}

static int read_profile_file(KvProfile* profile, FILE* file, const char* path) {
  char line[512];
  unsigned number = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    char* start = line + strspn(line, " \t");
    ++number;
    start[strcspn(start, "#\r\n")] = '\0';
    if (start[0] == '\0') continue;
    if (!profile_line(profile, start)) {
      fprintf(stderr, "%s line %u: not a profile setting\n", path, number);
      return 0;
    }
  }
  return 1;
}

static int read_steps(KvProfile* profile, FILE* file, const char* path) {
  char line[256];
  unsigned seen = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    unsigned step;
    long counter, high;
    if (line[0] == '#') continue;
    if (sscanf(line, "%u %ld %ld", &step, &counter, &high) != 3 || step >= KV_TIME_BASE_STEPS) {
      fprintf(stderr, "%s: bad line '%s'\n", path, line);
      return 0;
    }
    profile->counter[step] = (int32_t)counter;
    profile->high_rate_counter[step] = (int32_t)high;
    ++seen;
  }
  if (seen != KV_TIME_BASE_STEPS) fprintf(stderr, "%s: %u steps, not %d\n", path, seen, KV_TIME_BASE_STEPS);
  return seen == KV_TIME_BASE_STEPS;
}

int kv_load_profile(KvProfile* profile) {
  char path[1024];
  const char* override = getenv("KVSCOPE_PROFILE");
  FILE* file;
  int ok;
  memset(profile, 0, sizeof *profile);
  file = open_data("instrument-profile.txt", path, sizeof path);
  if (file == NULL) return 0;
  ok = read_profile_file(profile, file, path);
  fclose(file);
  if (ok && override != NULL && override[0] != '\0') {
    file = fopen(override, "r");
    if (file == NULL) fprintf(stderr, "cannot read %s\n", override);
    ok = file != NULL && read_profile_file(profile, file, override);
    if (file != NULL) fclose(file);
  }
  if (!ok) return 0;
  file = open_data("time-base-steps.txt", path, sizeof path);
  if (file == NULL) return 0;
  ok = read_steps(profile, file, path);
  fclose(file);
  return ok;
}

double kv_sample_rate_hz(const KvProfile* profile, unsigned time_base, int high_rate) {
  double divisor;
  if (time_base >= KV_TIME_BASE_STEPS) time_base = KV_TIME_BASE_STEPS - 1;
  divisor = 1.0 - (double)(high_rate ? profile->high_rate_counter[time_base]
                                     : profile->counter[time_base]);
  return profile->converter_clock_hz / (divisor < 1.0 ? 1.0 : divisor);
}

double kv_code_to_volts(const KvProfile* profile, double code, unsigned volt_div_step,
                        double position_code) {
  if (volt_div_step >= KV_VOLT_DIV_STEPS) volt_div_step = KV_VOLT_DIV_STEPS - 1;
  return (code - position_code) / profile->codes_per_division *
         profile->volts_per_division[volt_div_step];
}

void kv_sleep_ms(unsigned milliseconds) {
  struct timespec pause;
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  nanosleep(&pause, NULL);
}

void kv_print_channel(const KvProfile* profile, unsigned channel, const uint16_t* samples,
                      size_t count, unsigned volt_div_step, double position_code) {
  uint16_t low = 0xFFFF, high = 0;
  double sum = 0;
  size_t i;
  for (i = 0; i < count; ++i) {
    if (samples[i] < low) low = samples[i];
    if (samples[i] > high) high = samples[i];
    sum += samples[i];
  }
  if (count == 0) {
    printf("CH%u: no samples\n", channel + 1);
    return;
  }
  printf("CH%u: %lu samples, codes %u..%u mean %.1f, volts %.3f..%.3f\n", channel + 1,
         (unsigned long)count, low, high, sum / (double)count,
         kv_code_to_volts(profile, low, volt_div_step, position_code),
         kv_code_to_volts(profile, high, volt_div_step, position_code));
}

void kv_check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s failed: the instrument did not take it\n", what);
    exit(1);
  }
}
