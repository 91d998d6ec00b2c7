/* KVHardDll: drives the oscilloscope over its USB driver.
 *
 * Every export opens the device link of its DeviceIndex, performs its
 * transfers and closes the link before it returns; the library keeps no
 * state between calls. DeviceIndex is passed in a 32-bit slot of which the
 * low 16 bits count. Nothing is thrown or logged; failures are results.
 * Exports are not safe to call concurrently for one instrument: the caller
 * serialises its calls per instrument. */
#ifndef KVHARDDLL_H
#define KVHARDDLL_H

#include <stdint.h>

#include "kv_api.h"
#include "kv_records.h"

KV_EXTERN_C_BEGIN

/* ---- Device access ------------------------------------------------------ */

/* Tries to open the device links 0 to 31 and sends nothing to any device.
 * entries: array of 32 signed 16-bit entries; entry N is set to 0 when link N
 * opens, -1 when it does not.
 * Returns the number of links that opened (0 to 32). */
uint16_t KV_API dsoKVSearchDevice(int16_t* entries);

/* Opens and closes the device link of DeviceIndex (low 16 bits); sends nothing.
 * Returns 1 when the link opens, else 0. */
uint16_t KV_API dsoKVDeviceConnect(uint32_t DeviceIndex);

/* Sends vendor request 0xEA (ten zero bytes), which switches the instrument's
 * internal bus to its USB side. No bus mode is selected first.
 * Returns 1 when the device link opened (whether or not the driver accepted
 * the request), 0 when it could not be opened. */
uint32_t KV_API dsoSetUSBBus(uint32_t DeviceIndex);

/* As dsoSetUSBBus with request 0xE5, which switches the bus to its SPI side. */
uint32_t KV_API dsoSetSPIBus(uint32_t DeviceIndex);

/* ---- Acquisition settings -------------------------------------------------- */

/* ---- Channel and trigger configuration ------------------------------------- */

/* ---- Acquisition control and status ---------------------------------------- */

/* Arms a roll readout: reads the trigger address T (query 0x17; 0 when the
 * query fails), sets the read start to T with its low 9 bits cleared (command
 * 0x13) and the read length to 2048, that is 1024 sample groups (command
 * 0x1B). The first dsoKVGetRollData or dsoSDKVGetRollData call with
 * ReadProgress 0 then reads and drops those groups.
 * Returns 1 when the read-length command was written, 0 otherwise; the
 * results of the first two steps are not looked at. */
uint32_t KV_API dsoKVStartRoll(uint32_t DeviceIndex);

/* ---- Waveform readout ------------------------------------------------------ */

/* Common to the readout exports below and to the scan and roll exports:
 * Channel1..Channel4 are the application's arrays of 16-bit samples, one per
 * channel; each sample is the instrument's unsigned 8-bit value, zero-extended.
 * An array the call would write may be null: that channel is then skipped.
 * Control describes the readout (see ReadControl in kv_records.h); a null
 * Control makes the call return 0 without touching the device.
 * The result (low 16 bits) is 1 when the last transfer of the sample read
 * succeeded and 0 when it failed or the device link could not be opened; a
 * 0 after a failed read still leaves whatever the read delivered in the
 * arrays, which then do not form a valid record. */

/* Reads one triggered record of N = Control->ReadLength samples per channel,
 * positioned so that TriggerPosition percent of it lies before the trigger:
 * reads the trigger address, sets the read start (wrapped into the 24-bit
 * sample memory, brought down to a multiple of 512) and the read length
 * (2N + 2048), then reads N + 1024 sample groups from the start. Each record
 * begins 512 groups (the instrument's lead-in) past the start point before
 * it was brought down; channels 3 and 4 are taken one sample position
 * earlier than channels 1 and 2.
 * Arrays written (N samples each):
 *   - RawAllChannels nonzero: all four, each copied from its own converter;
 *   - else AltMode 1: only the TriggerSource channel (none when it is above
 *     3), merged from both converters of its pair with dsoSFProcessALTData
 *     at TimeBaseIndex 0..9, else copied;
 *   - else per pair (channels 1-2, 3-4): both on, both copied; only the first
 *     on, the first gets the pair's merge (TimeBaseIndex 0..9) or its copy;
 *     the first off, the second gets the merge or its own copy, whether or
 *     not it is on.
 * Positions the read did not fill (a failed read, or N not a multiple of
 * 128 on a high-speed link, 16 on a full-speed one) read as 0.
 * Returns 0 without touching the device when the read would exceed 32-bit
 * byte counts (N above 1073740799) or its work arrays cannot be allocated.
 * ReadProgress is neither read nor written. */
uint16_t KV_API dsoKVGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                             uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control);

/* As dsoKVGetData, then interpolated by KVSoftDll at the fastest time bases.
 * TimeBaseIndex 10 and above: exactly dsoKVGetData, InsertMethod unused.
 * TimeBaseIndex 0..9: the record is read into zero-filled work arrays of
 * 2N + 61440 bytes, then dsoSFInsert(work c, Channel c, Control, InsertMethod,
 * c, state) runs with one zero-filled 16-byte state for channels c (0..3) in
 * this order: with AltMode 1 only TriggerSource, when its ChannelMask bit is
 * set; else TriggerSource first when it is 0..3, then every other channel
 * whose ChannelMask bit is set, ascending. InsertMethod selects the
 * interpolation (see dsoSFInsert in KVSoftDll.h).
 * Returns the result of the inner dsoKVGetData; 0 without touching the device
 * when the work arrays cannot be had. */
uint16_t KV_API dsoSDGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                             uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control,
                             uint32_t InsertMethod);

/* ---- Scan and roll readout ------------------------------------------------- */

/* Streaming readouts for slow time bases: the application calls again and
 * again, and each call hands over what arrived since the last one. The only
 * state of a sequence is Control->ReadProgress (D below), the one field these
 * exports write; N is ReadLength. A call whose read fails returns 0 and
 * leaves ReadProgress unchanged, so the next call repeats the step.
 *
 * Scan, first call (ReadProgress 0): reads the trigger address T and starts
 * pre = N x TriggerPosition x f samples before it (f = 0.04 at TimeBaseIndex
 * 24 and above, else 0.01; 32-bit, no wrap into the sample memory), reads L
 * groups (L the largest multiple of 512 not above pre + 1024, at least 512)
 * and delivers the M groups that follow the 512-group lead-in, all four
 * channels from the same position: min(M, N) samples to each array from
 * position 0, or at TimeBaseIndex 24 and above min(M / 4, N) samples reduced
 * from the M with dsoSFChooseData (method 8). ReadProgress = that count.
 * When the L-group work arrays cannot be allocated the call returns 0 after
 * the trigger query, and ReadProgress stays 0.
 * Later scan calls: read-length 256, then one chunk of 128 groups from where
 * the last read ended. Below TimeBaseIndex 24 the chunk adds min(128, N - D)
 * samples; from 24 on, min(32, N - D) samples reduced from 4 raw samples each.
 * ReadProgress then grows by that count; it stays at N once reached.
 *
 * Roll: dsoKVStartRoll arms the read. The first call (ReadProgress 0) reads
 * the armed 1024 groups and drops them, sets ReadProgress to 1 when the read
 * succeeded, leaves the arrays untouched and returns 0. Each later call reads
 * one chunk of 128 groups (read-length 256 first) and reduces it to 32
 * samples per channel with dsoSFChooseData (method 8), whatever the time base. */

/* Scan; each call writes its new samples at the start of the arrays, which
 * hold at least N samples for the first call and 128 for later ones.
 * Returns the result of the sample read. */
uint16_t KV_API dsoKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* Scan accumulated in the application's arrays of N samples: each later call
 * writes its samples from position D on, so the record fills left to right
 * and is complete when ReadProgress equals ReadLength.
 * Returns the result of the sample read. */
uint16_t KV_API dsoSDKVGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* Roll; each later call writes 32 new samples at positions 0..31 of each
 * array and leaves ReadProgress as it is.
 * Returns the result of the sample read; 0 for the first call of a sequence. */
uint16_t KV_API dsoKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                 uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* Roll kept as a window of the latest 10240 samples in the application's
 * arrays of 10240 samples. A ReadProgress of 1 counts as 0; the 32 new
 * samples go to positions ReadProgress..ReadProgress + 31 while they fit
 * (ReadProgress then runs 32, 64, ... 10240); after that every array moves
 * left by 32 and the new samples fill positions 10208..10239.
 * Returns the result of the sample read; 0 for the first call of a sequence. */
uint16_t KV_API dsoSDKVGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                   uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* ---- Calibration, flash, identity and versions ----------------------------- */

/* ---- Network configuration ------------------------------------------------- */

/* ---- Signal generator ------------------------------------------------------ */

KV_EXTERN_C_END

#endif
