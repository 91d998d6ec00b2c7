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

/* Each of these sends one bulk command: bus mode 1 is selected on its own
 * open of the link, then the link is opened again for the write. Each returns
 * 1 when the packet was written, 0 when the device link cannot be opened
 * (nothing is sent) or the driver rejects the write. Values wider than their
 * packet fields are cut to the field, never rejected. */

/* Sets the vertical position of one channel (command 0x16, target 0).
 * LevelTable: the caller's ChannelLevelTable, read only: nine rows per
 *   channel, each two 16-bit levels (for position 0 and for position 255);
 *   row Channel * 9 + VoltDivIndex is read, without a size check.
 * VoltDivIndex: 16 bits, 0 to 8. Position: 16 bits, 0 to 255.
 * Channel: 16 bits, 0 to 3.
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
 * table. TimeBaseIndex: 16 bits, 0 to 37. HighRate: steps 24 to 33 take the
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
/* Acquisition state, status bits 2..0 (0 to 7). */
uint16_t KV_API dsoKVGetState(uint32_t DeviceIndex);
/* Pack state, status bit 3 (0 or 1). */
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

/* ---- Waveform readout ------------------------------------------------------ */

/* ---- Scan and roll readout ------------------------------------------------- */

/* ---- Calibration, flash, identity and versions ----------------------------- */

/* ---- Network configuration ------------------------------------------------- */

/* ---- Signal generator ------------------------------------------------------ */

KV_EXTERN_C_END

#endif
