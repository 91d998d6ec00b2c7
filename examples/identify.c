/* identify: lists the instruments and tells what each one is.
 *
 * Usage: identify [ADDRESS...]   (default: every USB instrument present;
 *        name LAN ones as lan:HOST:PORT)
 *
 * kv_list gives the USB instruments present as addresses; kv_get_info
 * reads an open instrument's serial number and versions. */
#include <stdio.h>
#include <string.h>

#include "kvscope.h"

#define LIST_BYTES 1024

static int describe(const char* address) {
  kv_instrument* scope = NULL;
  kv_info info;
  int status = kv_open(address, &scope);
  info.size = sizeof info;
  if (status == KV_OK) status = kv_get_info(scope, &info);
  if (status != KV_OK) {
    fprintf(stderr, "%s: %s (status %d) %s\n", address, kv_strerror(status), status,
            kv_last_error(scope));
    kv_close(scope);
    return 1;
  }
  printf("%s: serial %s, FPGA version %u, hardware version %u, USB module version 0x%04X\n",
         info.address, info.serial[0] ? info.serial : "unknown", info.fpga_version,
         info.hardware_version, info.usb_module_version);
  kv_close(scope);
  return 0;
}

int main(int argc, char** argv) {
  char list[LIST_BYTES];
  char* address;
  int failed = 0, found = 0, i;

  printf("libkvscope %s (built with kvscope.h %s)\n", kv_version(), KV_VERSION_STRING);
  for (i = 1; i < argc; ++i, ++found) failed |= describe(argv[i]);
  if (argc > 1) return failed;
  if (kv_list(list, sizeof list, NULL) != KV_OK) {
    fprintf(stderr, "identify: listing the instruments failed\n");
    return 1;
  }
  for (address = strtok(list, "\n"); address != NULL; address = strtok(NULL, "\n"), ++found) {
    failed |= describe(address);
  }
  printf("%d instrument(s)\n", found);
  return failed || found == 0;
}
