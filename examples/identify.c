/* identify: finds the instruments on USB and tells what each one is.
 *
 * Usage: identify
 *
 * dsoKVSearchDevice tries the device links 0 to 31 and marks each entry 0
 * (found) or -1; then per instrument the serial number, the hardware
 * information block and the three version numbers. */
#include <stdio.h>
#include <string.h>

#include "KVHardDll.h"

#define LINKS 32
#define SERIAL_BYTES 8
#define HARD_INFO_BYTES 68

static void describe(uint32_t device) {
  uint8_t serial[SERIAL_BYTES + 1];
  uint8_t info[HARD_INFO_BYTES];
  unsigned i;
  memset(serial, 0, sizeof serial);
  printf("USB %u:", device);
  if (dsoGetDeviceSN(device, serial)) {
    for (i = 0; i < SERIAL_BYTES; ++i) {
      if (serial[i] < 0x20 || serial[i] > 0x7E) serial[i] = '.';
    }
    printf(" serial %s", (const char*)serial);
  } else {
    printf(" serial unknown (blank information block)");
  }
  printf(", FPGA version %u, hardware version %u, USB module version 0x%04X\n",
         dsoGetFPGAVersion(device), dsoGetHardVersion(device), dsoGetUSBModulVersion(device));
  if (dsoGetHardInfo(device, info)) {
    printf("  hardware information:");
    for (i = 0; i < 16; ++i) printf(" %02X", info[i]);
    printf(" ...\n");
  }
}

int main(void) {
  int16_t entries[LINKS];
  uint16_t found = dsoKVSearchDevice(entries);
  uint32_t device;
  printf("%u instrument(s) found\n", found);
  for (device = 0; device < LINKS; ++device) {
    if (entries[device] == 0) describe(device);
  }
  return found > 0 ? 0 : 1;
}
