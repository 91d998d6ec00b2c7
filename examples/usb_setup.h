/* The configuration step and the record wait that the USB examples share;
 * capture_usb.c explains where they stand in the call sequence. */
#ifndef KV_USB_SETUP_H
#define KV_USB_SETUP_H

#include <stdint.h>

#include "example_support.h"

#define KV_VOLT_DIV_STEP 5   /* 0.5 V per division in the default profile */
#define KV_POSITION 128      /* channel position code: mid-scale, 0 V */
#define KV_TRIGGER_LEVEL 128 /* trigger level code, 0..255 */

typedef struct KvUsbSettings {
  uint16_t channel_mask;     /* bit n: channel n + 1 on */
  uint16_t time_base;        /* time-base step 0..37, 0 the fastest */
  uint32_t length;           /* samples per channel */
  uint16_t trigger_position; /* percent of the record before the trigger */
  uint16_t trigger_source;   /* 0..3: channel 1..4 */
} KvUsbSettings;

/* Step 1 of a capture: calibration table, channels and trigger, positions,
 * trigger level, sample rate, record length, trigger mode. Exits naming the
 * call that failed. */
void kv_usb_configure(uint32_t device, const KvUsbSettings* settings);

/* Step 3: polls the pack state every 5 ms until a record is ready, forcing
 * the trigger after `trigger_wait_ms`. Returns 1 when ready, 0 when the
 * instrument never finished the record. */
int kv_usb_wait_for_record(uint32_t device, unsigned trigger_wait_ms);

/* Loads the profile and checks that USB instrument `device` is there;
 * prints what is missing and returns 0 when either fails. */
int kv_usb_open(uint32_t device, KvProfile* profile);

/* Steps 1 to 3 in one: configure, start, arm, wait for the record. Exits
 * naming what failed. */
void kv_usb_take_record(uint32_t device, const KvUsbSettings* settings);

#endif
