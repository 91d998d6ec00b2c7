/* Prints "NAME SIZE" for each struct of kvscope.h the Python package mirrors,
 * and "NAME@1.0 SIZE" for one that grew after 1.0.0: its 1.0.0 fields (up to
 * the first newer one) padded to the struct's alignment, the size a 1.0
 * caller passes. test_structs.py compares the package's ctypes structs. */
#include <stddef.h>
#include <stdio.h>

#include "kvscope.h"

#define SIZE(type) printf(#type " %zu\n", sizeof(type))
#define SIZE_1_0(type, first_newer)                                                  \
  printf(#type "@1.0 %zu\n", (offsetof(type, first_newer) + _Alignof(type) - 1) / \
                                 _Alignof(type) * _Alignof(type))

int main(void) {
  SIZE(kv_open_options);
  SIZE(kv_info);
  SIZE(kv_channel_settings);
  SIZE(kv_settings);
  SIZE_1_0(kv_settings, averages);
  SIZE(kv_record_info);
  SIZE_1_0(kv_record_info, averages);
  SIZE(kv_measurements);
  SIZE(kv_chunk);
  SIZE(kv_stream_stats);
  SIZE(kv_measurement_stats);
  SIZE(kv_spectrum_info);
  SIZE(kv_peak);
  SIZE(kv_math);
  SIZE(kv_autoset_result);
  return 0;
}
