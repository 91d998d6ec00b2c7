/* KVHardDll: drives the oscilloscope over its USB driver.
 *
 * Every export opens the device link of its DeviceIndex, performs its
 * transfers and closes the link before it returns; the library keeps no
 * state between calls. DeviceIndex is passed in a 32-bit slot of which the
 * low 16 bits count. Nothing is thrown or logged; failures are results.
 * Exports are not safe to call concurrently for one instrument: the caller
 * serialises its calls per instrument.
 *
 * Recommended call order for one triggered record (examples/capture_usb.c):
 *   1. dsoKVDeviceConnect: the instrument is there.
 *   2. Configure, before starting: dsoKVReadCalibrationData (the level table
 *      dsoKVSetCHPos reads), dsoKVSetCHAndTrigger, dsoKVSetCHPos per channel,
 *      dsoKVSetVTriggerLevel, dsoKVSetSampleRate, dsoKVSetHTriggerLength,
 *      dsoKVSetTriggerAndSyncOutput.
 *   3. dsoKVStartCollectData, then dsoKVStartTrigger.
 *   4. Poll dsoKVGetPackState every few milliseconds until it reads 1 (a
 *      complete record is ready); dsoKVForceTrigger when no trigger comes
 *      in time. dsoKVGetState tells the stage on the way (see below).
 *   5. dsoKVGetData (or dsoSDGetData at time-base steps 0 to 9) with a
 *      ReadControl that repeats the settings of step 2.
 * Scan: steps 1 to 3 without the trigger, ReadProgress 0, then
 * dsoSDKVGetScanData until ReadProgress equals ReadLength. Roll:
 * dsoKVOpenRollMode, dsoKVStartCollectData, dsoKVStartRoll, then
 * dsoSDKVGetRollData repeatedly, dsoKVCloseRollMode to end.
 *
 * Units. The protocol carries steps and codes, not physics. A sample is an
 * 8-bit code; a channel position and the trigger level are codes 0 to 255;
 * TimeBaseIndex and VoltDivIndex are step numbers. What a step means in
 * samples per second and volts per division is the instrument profile,
 * installed as share/kvscope/instrument-profile.txt with
 * share/kvscope/time-base-steps.txt: sample rate = converter clock /
 * (1 - counter of the step); volts = (code - position) / codes per division
 * x volts per division of the step. kvsim, kvscope and the Python package
 * use the same files. */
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

/* Each of these sends one bulk command: bus mode 1 is selected on its own
 * open of the link, then the link is opened again for the write. Each returns
 * 1 when the packet was written, 0 when the device link cannot be opened
 * (nothing is sent) or the driver rejects the write. Values wider than their
 * packet fields are cut to the field, never rejected. */

/* Sets the vertical position of one channel (command 0x16, target 0).
 * LevelTable: the caller's ChannelLevelTable, read only: nine rows per
 *   channel, each two 16-bit levels (for position 0 and for position 255);
 *   row Channel * 9 + VoltDivIndex is read, without a size check.
 * VoltDivIndex: 16 bits, 0 to 8 (volts per division: the instrument
 *   profile). Position: 16 bits, 0 to 255, the code that reads as 0 V
 *   (128 mid-scale). Channel: 16 bits, 0 to 3.
 * The level is L0 + (L255 - L0) * Position / 255 truncated toward zero, sent
 * as 12 bits. Returns 0 without reading the table or sending anything when
 * Channel is above 3 or LevelTable is null. */
uint16_t KV_API dsoKVSetCHPos(uint32_t DeviceIndex, const uint16_t* LevelTable,
                              uint16_t VoltDivIndex, uint16_t Position, uint16_t Channel);

/* Sets the trigger level (command 0x16, target 1). Unused: ignored.
 * TriggerLevel: 16 bits, 0 to 255; sent as TriggerLevel * 1012 / 255
 * truncated (255 gives 1012), 12 bits. */
uint16_t KV_API dsoKVSetVTriggerLevel(uint32_t DeviceIndex, uint32_t Unused,
                                      uint16_t TriggerLevel);

/* Sets the pre- and post-trigger sample counts (command 0x0F).
 * ReadLength: 32 bits. TriggerPosition: 16 bits, percent before the trigger.
 * TimeBaseIndex: 16 bits. LengthMode: 16 bits; 1 takes ReadLength * 4 at
 * TimeBaseIndex 24 and above, 2 puts no share before the trigger.
 * The length is clamped to 0xFFFBFF; each field is 0xFFFBFF minus its share,
 * 0 when the share is larger. At TimeBaseIndex 24 and above bus mode 4 is
 * selected after the write, before the link closes, even when the write
 * failed. Returns the write's success. */
uint16_t KV_API dsoKVSetHTriggerLength(uint32_t DeviceIndex, uint32_t ReadLength,
                                       uint16_t TriggerPosition, uint16_t TimeBaseIndex,
                                       uint16_t LengthMode);

/* Sets the buffer size (command 0x0D). BufferSizeCode: the low 3 bits. */
uint16_t KV_API dsoKVSetBufferSize(uint32_t DeviceIndex, uint32_t BufferSizeCode);

/* Sets the sample rate of a time-base step (command 0x0E) from the sample-rate
 * table; the rate in samples per second is in the instrument profile
 * (time-base-steps.txt, see Units above). TimeBaseIndex: 16 bits, 0 to 37. HighRate: steps 24 to 33 take the
 * high-rate counters when its low 16 bits are nonzero. Above 37 there is no
 * row: the counter sent is HighRate as a whole 32-bit value, with both clock
 * bits set. */
uint16_t KV_API dsoKVSetSampleRate(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                   uint32_t HighRate);

/* Sets the trigger mode and the sync output (command 0x0C).
 * TriggerType: 16 bits compared with 1, low 2 bits sent.
 * Polarity: bit 0, field C when TriggerType is not 1.
 * Condition: 16 bits. With TriggerType 1, C = 1 when Condition is 3 or more,
 *   else 0, and D = Condition + C; otherwise D = Condition. D sends 2 bits.
 * TriggerCount: 27 bits. FlagBit: bit 0. Selector: 3 bits. Value10: 10 bits.
 * OutputBit: bit 0. */
uint16_t KV_API dsoKVSetTriggerAndSyncOutput(uint32_t DeviceIndex, uint16_t TriggerType,
                                             uint32_t Polarity, uint16_t Condition,
                                             uint32_t TriggerCount, uint32_t FlagBit,
                                             uint32_t Selector, uint32_t Value10,
                                             uint32_t OutputBit);

/* ---- Channel and trigger configuration ------------------------------------- */

/* Configures channels and trigger in one call. Settings (by value, 60 bytes)
 * becomes the ControlWord (routing of the four converter slots, trigger
 * source select, flags, gain pairs) and the SwitchWord (attenuator pairs and
 * switch flags, bit 1 set when TriggerSource is 0 to 3, bit 0 always set).
 * Gain and attenuator pairs are set for channels whose ChannelOn is exactly 1;
 * other channels carry zeros there. With AltMode 1, slots the trigger source
 * does not name keep their own channel (slot n, channel n).
 * Sequence: switch query 0x15 on its own bus-mode exchange; one block read of
 * the answer (bytes 0, 1: the held SwitchWord, 0 when the read fails); then,
 * on one open, a configuration packet 0x12 for every switch bit to change, or
 * for all 16 steps when bit 0 of the held word is clear, each followed by
 * 20 ms; last the configuration packet with step mask 0. Every packet carries
 * both complete words.
 * Returns 1 when the final packet was written; 0 when the device link cannot
 * be opened at any stage (packets already sent stay sent) or the final write
 * fails. Failed step writes are not reported. Blocks up to 16 x 20 ms. */
uint16_t KV_API dsoKVSetCHAndTrigger(uint32_t DeviceIndex, ChannelTriggerSettings Settings);

/* dsoKVSetCHAndTrigger with the record's fields as arguments: ChannelOn,
 * VoltDivIndex, SwitchFlag, ControlFlag each point to four 16-bit values;
 * TriggerSource, TriggerControlFlag and AltMode are 16 bits. The 16-bit
 * ChannelOn, ControlFlag and TriggerControlFlag are widened with zeros.
 * Returns the result of dsoKVSetCHAndTrigger; 0 with nothing sent when a
 * pointer is null. */
uint16_t KV_API dsoKVSetCHAndTriggerVB(uint32_t DeviceIndex, const uint16_t* ChannelOn,
                                       const uint16_t* VoltDivIndex, const uint16_t* SwitchFlag,
                                       const uint16_t* ControlFlag, uint16_t TriggerSource,
                                       uint16_t TriggerControlFlag, uint16_t AltMode);

/* ---- Acquisition control and status ---------------------------------------- */

/* The commands below send one packet by the bulk command pattern and return
 * 1 when it was written, 0 when the link cannot be opened or the write fails. */

/* Prepares the sample memory: {0x18, 0x00}. */
uint16_t KV_API dsoKVInitSDRam(uint32_t DeviceIndex);

/* Starts collecting: {0x03, 0x00}. */
uint16_t KV_API dsoKVStartCollectData(uint32_t DeviceIndex);

/* Arms the trigger: {0x04, 0x00}. */
uint16_t KV_API dsoKVStartTrigger(uint32_t DeviceIndex);

/* dsoKVStartTrigger (its result ignored), then {0x02, 0x00} with its own
 * bus-mode exchange and open. Returns 1 when the 0x02 packet was written;
 * the 0x04 packet may have gone out when it returns 0. */
uint32_t KV_API dsoKVForceTrigger(uint32_t DeviceIndex);

/* Status queries: each sends {0x06, 0x00} and reads the 512-byte answer
 * (one 512-byte block, or eight 64-byte blocks on a full-speed link, the
 * first one used). The status byte is byte 0; a failed query reads as 0,
 * which the caller cannot tell from state 0 with both flags clear. */
/* Acquisition state, status bits 2..0 (0 to 7). The values are the
 * instrument's; the library passes them through:
 *   0 idle: after power-up or dsoKVInitSDRam, no record under way
 *   1 collecting: dsoKVStartCollectData began a record, pre-trigger share
 *   2 armed: dsoKVStartTrigger armed the trigger, waiting for it
 *   3 triggered: collecting the post-trigger share
 *   4 complete: the record is in the sample memory (pack state 1)
 *   5 rolling: roll mode on, the instrument streams without records
 *   6, 7 not used
 * A failed query also reads 0. */
uint16_t KV_API dsoKVGetState(uint32_t DeviceIndex);
/* Pack state, status bit 3 (0 or 1): 1 when a complete record is ready to
 * be read with dsoKVGetData; the bit to poll for after dsoKVStartTrigger. */
uint16_t KV_API dsoKVGetPackState(uint32_t DeviceIndex);
/* Sample memory initialised, status bit 4 (0 or 1). */
uint16_t KV_API dsoKVGetSDRamInit(uint32_t DeviceIndex);

/* Roll mode on: {0x19, 0x00, 0x01, 0x00}. */
uint16_t KV_API dsoKVOpenRollMode(uint32_t DeviceIndex);
/* Roll mode off: {0x19, 0x00, 0x00, 0x00}. */
uint16_t KV_API dsoKVCloseRollMode(uint32_t DeviceIndex);

/* Peak detection on (command 0x1A, enable 1) with the peak-detect counter of
 * TimeBaseIndex (16 bits, 0 to 34); steps 24 to 34 take the high-rate counter
 * when HighRate (16 bits) is nonzero. Returns 0 with nothing sent when
 * TimeBaseIndex is above 34, which has no counter. */
uint16_t KV_API dsoKVSetPeakDetect(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                   uint16_t HighRate);
/* Peak detection off: 1A 00 and eight zero bytes. */
uint16_t KV_API dsoKVClosePeakDetect(uint32_t DeviceIndex);

/* Sends {0x0A, 0x00} and reads the answer as the status queries do.
 * Returns twice the counter in bytes 0..3 (little-endian), wrapping in 32
 * bits; 0 when the query fails. */
uint32_t KV_API dsoKVGetHardFC(uint32_t DeviceIndex);

/* Writes a hardware-counter control value: {0x10, 0x00, Value & 0xFF, 0x00}. */
uint16_t KV_API dsoKVSetHardFC(uint32_t DeviceIndex, uint32_t Value);

/* Resets the hardware counter: dsoKVSetHardFC with 3 (result ignored), then
 * with 1. Returns the second write's result. */
uint16_t KV_API dsoKVResetCnter(uint32_t DeviceIndex);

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

/* These exports call no bus-mode exchange first, except the two version
 * queries. "No device" means the device link of DeviceIndex (low 16 bits)
 * cannot be opened: nothing is then sent. A "failed transfer" is a vendor
 * request the driver rejects or, device to host, one that brings fewer bytes
 * than asked (the link's time-out included). Each export fails with its
 * failure value (0) for no device or a failed transfer, and the caller's
 * buffers change only when the whole call succeeded. A null pointer through
 * which bytes would move is refused with 0 before anything is sent. */

/* Reads Count (low 16 bits, at most 4096) 16-bit calibration values into
 * Table with one vendor request 0xA2, value 0x1900, of Count * 2 bytes, low
 * byte first. Count 0 makes a zero-length request and returns 1.
 * Returns 1; 0 for no device, a failed transfer (Table untouched), or a
 * Count above 4096 (nothing sent, Table untouched). */
uint16_t KV_API dsoKVReadCalibrationData(uint32_t DeviceIndex, uint16_t* Table, uint16_t Count);

/* Writes Count (low 16 bits, at most 4096) values of Table, each low byte
 * first, with one vendor request 0xA2, value 0x1900, of Count * 2 bytes.
 * Returns 1; 0 for no device, a failed transfer, or a Count above 4096
 * (nothing sent). */
uint16_t KV_API dsoKVWriteCalibrationData(uint32_t DeviceIndex, const uint16_t* Table,
                                          uint16_t Count);

/* Reads the instrument's 68-byte hardware-information block into Info
 * (68 bytes) with vendor request 0xE3, value 0x1800.
 * Returns 1; 0, Info untouched, for no device or a failed transfer. */
uint32_t KV_API dsoGetHardInfo(uint32_t DeviceIndex, uint8_t* Info);

/* Writes the 68 bytes of Info as the hardware-information block with vendor
 * request 0xE0, value 0x1800. Returns 1; 0 for no device or a failed
 * transfer. */
uint32_t KV_API dsoSetHardInfo(uint32_t DeviceIndex, const uint8_t* Info);

/* Reads the hardware-information block and copies its 8-byte serial number
 * (block bytes 34 to 41) into Serial (8 bytes): positions the instrument
 * holds as 0xFF are left as the caller had them; no terminator is written.
 * Returns 1; 0, Serial untouched, for no device, a failed transfer or a
 * blank block (byte 0 is 0xFF). */
uint32_t KV_API dsoGetDeviceSN(uint32_t DeviceIndex, uint8_t* Serial);

/* Writes the 524288-byte flash image Image as 8192 vendor requests 0xF0,
 * value 0x1E00, of 64 bytes each, in buffer order, on one open of the link;
 * the instrument stores the pieces in arrival order. Takes minutes on a real
 * instrument. The first failed piece ends the transfer (a later one would be
 * stored in its place). Returns 1 when every piece went through; 0 for no
 * device or a failed piece, after which the flash holds a partial image. */
uint32_t KV_API dsoWriteFlash(uint32_t DeviceIndex, const uint8_t* Image);

/* Reads the 524288-byte flash image into Image (exactly 524288 bytes) with
 * 8192 vendor requests 0xF1, value 0x1E00, of 64 bytes each, on one open.
 * The first failed piece ends the transfer. Returns 1; 0, Image untouched,
 * for no device or a failed piece. */
uint32_t KV_API dsoReadFlash(uint32_t DeviceIndex, uint8_t* Image);

/* Status query 0x2B (bus mode 1 first, reply read in blocks).
 * Returns the FPGA version, reply bytes 62 and 63 low byte first; 0 when no
 * whole reply block arrives or for no device. */
uint16_t KV_API dsoGetFPGAVersion(uint32_t DeviceIndex);

/* Status query 0x09. Returns the hardware version, reply bytes 2 and 3 low
 * byte first; 0 when no whole reply block arrives or for no device. */
uint16_t KV_API dsoGetHardVersion(uint32_t DeviceIndex);

/* Vendor request 0xF4, value 0x1F00, 2 bytes. Returns the USB module version,
 * high byte first (bytes 01 02 give 0x0102); 0 for no device or a failed
 * transfer. */
uint16_t KV_API dsoGetUSBModulVersion(uint32_t DeviceIndex);

/* ---- Network configuration ------------------------------------------------- */

/* Prepare the instrument's LAN side while it is attached by USB. "No device"
 * means the link of DeviceIndex (low 16 bits) cannot be opened: nothing is
 * sent, nothing written back. An export built on a vendor request fails
 * with 0 when the driver rejects the request or, device to host, brings
 * fewer bytes than asked; a reading one then leaves the caller's cells as
 * they were. A null pointer is refused with 0 before anything is sent.
 *
 * The network settings travel as one 20-byte record: each 32-bit address as
 * two 16-bit halves, upper half first and each half low byte first, in the
 * order first, third, second address; then the port low byte first; then the
 * MAC address with each byte pair swapped (bytes 1, 0, 3, 2, 5, 4). */

/* Bus mode 1, then vendor request 0xEC, value 0x1716, carrying the low byte
 * of Value (32-bit) as the instrument's LAN enable byte.
 * Returns 1; 0 for no device or a failed request. */
uint16_t KV_API dsoSetLANEnable(uint32_t DeviceIndex, uint32_t Value);

/* Vendor request 0xED, value 0x1716, 1 byte, stored zero-extended into
 * *Enable (16-bit). Returns 1; 0, *Enable untouched, for no device or a
 * failed request. */
uint16_t KV_API dsoGetLANEnable(uint32_t DeviceIndex, uint16_t* Enable);

/* Bus mode 1, then vendor request 0xEC, value 0x1700, carrying the settings
 * record built from FirstAddress (the instrument's IP address, e.g.
 * 0xC0A80164 for 192.168.1.100), SecondAddress, ThirdAddress (32-bit each),
 * Port (16-bit) and the 6 bytes at Mac. Returns 1; 0 for no device or a
 * failed request. */
uint16_t KV_API dsoUSBModeSetIPAddr(uint32_t DeviceIndex, uint32_t FirstAddress,
                                    uint32_t SecondAddress, uint32_t ThirdAddress,
                                    uint16_t Port, const uint8_t* Mac);

/* Vendor request 0xED, value 0x1700, 20 bytes; the record is taken apart by
 * the exact inverse of dsoUSBModeSetIPAddr into *FirstAddress,
 * *SecondAddress, *ThirdAddress (32-bit), *Port (16-bit) and Mac (6 bytes),
 * so a set followed by a get returns every argument unchanged.
 * Returns 1; 0, every cell untouched, for no device or a failed request. */
uint16_t KV_API dsoUSBModeGetIPAddr(uint32_t DeviceIndex, uint32_t* FirstAddress,
                                    uint32_t* SecondAddress, uint32_t* ThirdAddress,
                                    uint16_t* Port, uint8_t* Mac);

/* Bulk command {0x21, 0x00} when Mode (16-bit) is 2, {0x28, 0x00} for any
 * other mode, after the bus-mode exchange.
 * Returns 1 when the write succeeded; 0 for no device or a rejected write. */
uint16_t KV_API dsoOpenLan(uint32_t DeviceIndex, uint16_t Mode);

/* Bulk command {0x29, 0x00}: powers the WiFi module. Result as dsoOpenLan. */
uint16_t KV_API dsoOpenWIFIPower(uint32_t DeviceIndex);

/* Bulk command {0x2A, 0x00}: resets the WiFi module. Result as dsoOpenLan. */
uint16_t KV_API dsoResetWIFI(uint32_t DeviceIndex);

/* ---- Signal generator ------------------------------------------------------ */

/* The DDS generator plays a table of up to 4096 16-bit points. Each export
 * selects bus mode 1, opens the link of DeviceIndex (low 16 bits), writes its
 * packets and closes it. Results are 32-bit: 1 when the (last) bulk write
 * succeeded, 0 when the link cannot be opened (nothing sent) or that write
 * was rejected. */

/* Packet {0x30, 0x00} when On (16-bit) is nonzero, {0x31, 0x00} when 0. */
uint32_t KV_API ddsSetOnOff(uint32_t DeviceIndex, uint16_t On);

/* Sets the output frequency in hertz and tells how to size the table:
 * *TableLength (16-bit) receives the points the table must have (at most
 * 4096) and *Periods (16-bit, low 16 bits of the count) the signal periods
 * those points hold. Up to 100000 Hz the table holds one period played
 * through a divider D = whole part of 48828.125 / f (TableLength =
 * 100000000 / (f * D), or 200000000 / f when D is 0); above, D = 0 and the
 * table holds as many whole periods of 200000000 / f points as fit. A
 * magnitude below 1, or NaN, counts as 1 Hz. The cells are written before
 * the link is opened, so they are filled even when the result is 0. Then
 * packet {0x34, 0x00, D low byte, D high byte}.
 * Returns 0 with nothing sent and the cells untouched for a frequency that
 * is infinite, negative with magnitude 1 or more, or 1e14 or more, and for
 * a null cell. Example: 1000 Hz gives D = 48, TableLength 2083, Periods 1. */
uint32_t KV_API ddsSetFrequency(uint32_t DeviceIndex, double Frequency, uint16_t* TableLength,
                                uint16_t* Periods);

/* Downloads Count (16-bit) points from Points on one open of the link: with
 * K = Count / 30, K + 1 chunks (none below 30 points), each sent as
 * {0x37, 0x00, 0x20, 0x00} and a 64-byte packet 0x36, 0x00 followed by the
 * next (up to 31) points low byte first, zero after the last point; then
 * {0x35, 0x00, Count low byte, Count high byte}. Only the final packet's
 * write decides the result. A null Points with Count above 0 is refused. */
uint32_t KV_API ddsDownload(uint32_t DeviceIndex, uint16_t Count, const uint16_t* Points);

/* Packet {0x39, 0x00} when Flag (32-bit) is nonzero, {0x3A, 0x00} when 0. */
uint32_t KV_API ddsSetSyncOut(uint32_t DeviceIndex, uint32_t Flag);

/* Packet {0x33, 0x00, c, 0x00} where c is bit 0 of Value (32-bit) moved to
 * bit 2: 0x00 or 0x04. */
uint32_t KV_API ddsSetCmd(uint32_t DeviceIndex, uint32_t Value);

KV_EXTERN_C_END

#endif
