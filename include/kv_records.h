/* Records shared byte for byte between applications, the device libraries
 * and KVSoftDll. Layouts are fixed; the asserts below pin every offset. */
#ifndef KV_RECORDS_H
#define KV_RECORDS_H

#include <stddef.h>
#include <stdint.h>

/* Describes one readout. The application fills it before each readout; the
 * libraries read every field and write only ReadProgress. Channel numbers in
 * TriggerSource are 0 to 3 (channels 1 to 4). */
typedef struct ReadControl {
  uint16_t ChannelMask;    /* bits 0..3: channels 1..4 switched on */
  uint16_t TimeBaseIndex;  /* time-base step, 0 fastest; 0..9 merge a lone channel's pair,
                              24 and above take 4 raw samples per sample in a scan */
  uint16_t TriggerSource;  /* 0..3 = channel 1..4; other values are not a channel */
  uint16_t TriggerPosition;/* percent of the record before the trigger point */
  uint8_t Application[8];  /* the application's bytes; the device libraries neither read
                              nor write them, KVSoftDll may (see KVSoftDll.h) */
  uint32_t ReadLength;     /* samples per channel wanted */
  uint32_t ReadProgress;   /* samples per channel delivered so far in a scan or roll;
                              0 starts a new sequence; written by the libraries */
  int16_t AltMode;         /* 1: alternate acquisition, only TriggerSource is delivered */
  int16_t RawAllChannels;  /* nonzero: copy all four streams without merging */
} ReadControl;

/* The whole input configuration, passed by value to dsoKVSetCHAndTrigger
 * (fifteen 32-bit stack words). Channel indices 0..3. */
typedef struct ChannelTriggerSettings {
  uint32_t ChannelOn[4];      /* 1 = on, 0 = off; other values are neither */
  uint16_t VoltDivIndex[4];   /* volts-per-division step, 0..8 in use */
  uint16_t SwitchFlag[4];     /* bit 0: the channel's switch bit */
  uint32_t ControlFlag[4];    /* bit 0: the channel's control bit */
  uint16_t TriggerSource;     /* 0..3 = channel; other values are not a channel */
  uint16_t Reserved1;         /* carries nothing */
  uint32_t TriggerControlFlag;/* bit 0: trigger control bit */
  uint16_t AltMode;           /* 1 = alternate mode */
  uint16_t Reserved2;         /* carries nothing */
} ChannelTriggerSettings;

#ifdef __cplusplus
#define KV_RECORD_ASSERT(cond, text) static_assert(cond, text)
#else
#define KV_RECORD_ASSERT(cond, text) _Static_assert(cond, text)
#endif

KV_RECORD_ASSERT(sizeof(ReadControl) == 28, "ReadControl is 28 bytes");
KV_RECORD_ASSERT(offsetof(ReadControl, ChannelMask) == 0, "ChannelMask at 0");
KV_RECORD_ASSERT(offsetof(ReadControl, TimeBaseIndex) == 2, "TimeBaseIndex at 2");
KV_RECORD_ASSERT(offsetof(ReadControl, TriggerSource) == 4, "TriggerSource at 4");
KV_RECORD_ASSERT(offsetof(ReadControl, TriggerPosition) == 6, "TriggerPosition at 6");
KV_RECORD_ASSERT(offsetof(ReadControl, Application) == 8, "application bytes at 8");
KV_RECORD_ASSERT(offsetof(ReadControl, ReadLength) == 16, "ReadLength at 16");
KV_RECORD_ASSERT(offsetof(ReadControl, ReadProgress) == 20, "ReadProgress at 20");
KV_RECORD_ASSERT(offsetof(ReadControl, AltMode) == 24, "AltMode at 24");
KV_RECORD_ASSERT(offsetof(ReadControl, RawAllChannels) == 26, "RawAllChannels at 26");

KV_RECORD_ASSERT(sizeof(ChannelTriggerSettings) == 60, "ChannelTriggerSettings is 60 bytes");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, ChannelOn) == 0, "ChannelOn at 0");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, VoltDivIndex) == 16, "VoltDivIndex at 16");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, SwitchFlag) == 24, "SwitchFlag at 24");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, ControlFlag) == 32, "ControlFlag at 32");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, TriggerSource) == 48, "TriggerSource at 48");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, TriggerControlFlag) == 52,
                 "TriggerControlFlag at 52");
KV_RECORD_ASSERT(offsetof(ChannelTriggerSettings, AltMode) == 56, "AltMode at 56");

#undef KV_RECORD_ASSERT

#endif
