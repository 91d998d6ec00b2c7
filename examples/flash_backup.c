/* flash_backup: saves the instrument's whole 512 KiB flash image to a file.
 *
 * Usage: flash_backup FILE [DEVICE]
 *
 * dsoReadFlash moves exactly 524288 bytes (8192 requests of 64 bytes) into
 * the caller's buffer; it returns 0 when the instrument cannot be reached. */
#include <stdio.h>
#include <stdlib.h>

#include "KVHardDll.h"

#define FLASH_BYTES 524288

int main(int argc, char** argv) {
  uint32_t device = argc > 2 ? (uint32_t)atoi(argv[2]) : 0;
  uint8_t* image;
  FILE* out;
  size_t written;

  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [DEVICE]\n", argv[0]);
    return 2;
  }
  image = malloc(FLASH_BYTES);
  if (image == NULL) {
    fprintf(stderr, "not enough memory for the flash image\n");
    return 1;
  }
  if (!dsoReadFlash(device, image)) {
    fprintf(stderr, "no instrument at USB index %u\n", device);
    free(image);
    return 1;
  }
  out = fopen(argv[1], "wb");
  if (out == NULL) {
    perror(argv[1]);
    free(image);
    return 1;
  }
  written = fwrite(image, 1, FLASH_BYTES, out);
  free(image);
  if (fclose(out) != 0 || written != FLASH_BYTES) {
    fprintf(stderr, "writing %s failed\n", argv[1]);
    return 1;
  }
  printf("flash of USB %u saved to %s (%d bytes)\n", device, argv[1], FLASH_BYTES);
  return 0;
}
