/* Includes every public header and takes the address of every export, so a
 * missing declaration or definition cannot build. Run with an empty device
 * directory, a call of each library must report failure, not success. */
#include <stdio.h>
#include <string.h>

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "KVSoftDll.h"
#include "kv_api.h"
#include "kv_records.h"

typedef void (*kv_export)(void);

static const kv_export EXPORTS[] = {
#include "export_table.inc"
};

int main(void) {
  int16_t entries[32];
  int failures = 0;
  ReadControl control;
  memset(&control, 0, sizeof control);
  if (dsoKVSearchDevice(entries) != 0 || entries[0] != -1) {
    printf("dsoKVSearchDevice found an instrument in an empty device directory\n");
    failures++;
  }
  if (dsoKVDeviceConnect(0) != 0) {
    printf("dsoKVDeviceConnect connected to nothing\n");
    failures++;
  }
  if (dsoLANGetState(31) != 0) {
    printf("dsoLANGetState answered on a closed slot\n");
    failures++;
  }
  printf("%u exports linked, %d failures\n", (unsigned)(sizeof EXPORTS / sizeof EXPORTS[0]),
         failures);
  return failures == 0 ? 0 : 1;
}
