/* flash_backup: saves the instrument's whole 512 KiB flash image and its
 * calibration table to files (USB only).
 *
 * Usage: flash_backup FILE [ADDRESS]   (default usb:0; the calibration goes to FILE.cal)
 *
 * kv_flash_read reports progress by phase and elapsed seconds (the
 * instrument tells no pieces done); kv_calibration_backup writes a text
 * file that kv_calibration_restore reads back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvscope.h"

/* Keeps the seconds the read has taken; a program with a window would show them. */
static void on_progress(void* user, int phase, double seconds) {
  if (phase == KV_PHASE_READ) *(double*)user = seconds;
}

static int fail(kv_instrument* scope, int status, const char* what) {
  fprintf(stderr, "flash_backup: %s: %s (status %d) %s\n", what, kv_strerror(status), status,
          kv_last_error(scope));
  kv_close(scope);
  return 1;
}

int main(int argc, char** argv) {
  const char* address = argc > 2 ? argv[2] : "usb:0";
  kv_instrument* scope = NULL;
  uint8_t* image;
  char* calibration_path;
  FILE* out;
  double read_seconds = 0.0;
  int status;

  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [ADDRESS]\n", argv[0]);
    return 2;
  }
  image = malloc(KV_FLASH_SIZE);
  calibration_path = malloc(strlen(argv[1]) + sizeof ".cal");
  if (image == NULL || calibration_path == NULL) return fail(NULL, KV_ERR_NO_MEMORY, argv[1]);
  strcat(strcpy(calibration_path, argv[1]), ".cal");

  status = kv_open(address, &scope);
  if (status != KV_OK) return fail(scope, status, address);
  status = kv_flash_read(scope, image, on_progress, &read_seconds);
  if (status != KV_OK) return fail(scope, status, "reading the flash");
  status = kv_calibration_backup(scope, calibration_path);
  if (status != KV_OK) return fail(scope, status, calibration_path);
  kv_close(scope);

  out = fopen(argv[1], "wb");
  if (out == NULL || fwrite(image, 1, KV_FLASH_SIZE, out) != KV_FLASH_SIZE || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  printf("%u bytes of flash (read in %.1f s) written to %s, calibration to %s\n", KV_FLASH_SIZE,
         read_seconds, argv[1], calibration_path);
  free(image);
  free(calibration_path);
  return 0;
}
