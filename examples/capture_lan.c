/* capture_lan: a record over LAN, saved by the library's own writer.
 *
 * Usage: capture_lan HOST PORT [OUT_FILE]   (default capture.csv; .npy,
 *        .wav, .json and .sr name the other formats)
 *
 * A LAN instrument is the address "lan:HOST:PORT"; everything after
 * kv_open is the same as over USB. kv_record_save writes the file under a
 * temporary name and renames it into place, so a failed write never
 * replaces a good file. */
#include <stdio.h>
#include <stdlib.h>

#include "kvscope.h"

#define ADDRESS_BYTES 300

int main(int argc, char** argv) {
  char address[ADDRESS_BYTES];
  const char* path = argc > 3 ? argv[3] : "capture.csv";
  kv_instrument* scope = NULL;
  kv_record* record = NULL;
  kv_record_info info;
  int status, format = KV_FORMAT_CSV;

  if (argc < 3) {
    fprintf(stderr, "usage: %s HOST PORT [OUT_FILE]\n", argv[0]);
    return 2;
  }
  snprintf(address, sizeof address, "lan:%s:%s", argv[1], argv[2]);
  status = kv_format_from_name(path, &format);
  if (status == KV_OK) status = kv_open(address, &scope);
  /* Captures with the settings in force: kv_settings_init's defaults after opening. */
  if (status == KV_OK) status = kv_capture(scope, &record);
  if (status == KV_OK) status = kv_record_save(record, path, format, 0);
  if (status != KV_OK) {
    fprintf(stderr, "capture_lan: %s: %s (status %d) %s\n", address, kv_strerror(status), status,
            kv_last_error(scope));
    kv_record_free(record);
    kv_close(scope);
    return 1;
  }
  info.size = sizeof info;
  kv_record_info_get(record, &info);
  printf("%s: %llu samples per channel at %.6g Sa/s, %u readout(s), written to %s\n", address,
         (unsigned long long)info.length, info.sample_rate_hz, info.attempts, path);
  kv_record_free(record);
  kv_close(scope);
  return 0;
}
