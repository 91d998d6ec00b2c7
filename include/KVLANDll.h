/* KVLANDll: drives the oscilloscope over Ethernet or WiFi with UDP datagrams.
 *
 * The library keeps a process-wide table of 32 connection slots. The
 * application opens a slot for an instrument's address and port with
 * dsoLANInit or dsoLANInitSocket, uses that slot's DeviceIndex with every
 * other export, and closes it with dsoLANClose. DeviceIndex is passed in a
 * 32-bit slot of which the low 16 bits count; a DeviceIndex of 32 or more
 * makes every export return 0 without sending, pausing or writing anything.
 *
 * Most requests are preceded by a one-byte datagram 0x27. A query waits for
 * one reply datagram of 1 to 512 bytes from the instrument's address: up to
 * 100 attempts 1 ms apart (about 100 ms). A reply that comes from the
 * instrument's address but another port moves all later requests of the
 * slot to that port; datagrams from other addresses are dropped. A query
 * that gets no reply reads its fields as zero unless stated otherwise; a
 * reply that comes too late is taken by the next query of the slot.
 *
 * Results are 1 or 0 for commands ("sent": the last request datagram went
 * out whole), the decoded value for queries. Nothing is thrown or logged,
 * nothing is retried. Exports run on the caller's thread and may sleep it;
 * the application serialises its calls per DeviceIndex.
 *
 * Call order: dsoLANInit; a query that must answer (dsoLANModeGetIPAddr)
 * to learn the instrument is there; then the order of KVHardDll.h with the
 * dsoLAN twins (configure, dsoLANStartCollectData, dsoLANStartTrigger, poll
 * dsoLANGetPackState until 1, dsoLANGetData); dsoLANClose at the end
 * (examples/capture_lan.c). State values, and the units of every step and
 * code, are those of KVHardDll.h. */
#ifndef KVLANDLL_H
#define KVLANDLL_H

#include <stdint.h>

#include "kv_api.h"
#include "kv_records.h"

KV_EXTERN_C_BEGIN

/* ---- Connection slots ------------------------------------------------------ */

/* Opens slot DeviceIndex for the instrument at `address` (NUL-terminated
 * dotted-decimal IPv4 text) and `port` (low 16 bits): starts WinSock,
 * creates a non-blocking UDP socket with a 4 MiB receive buffer asked for,
 * and stores the address. Sends nothing. A slot that is already open is
 * closed first. Text that is not an address is stored as 255.255.255.255,
 * to which every later send fails.
 * Returns 1 when open; 0 when DeviceIndex is 32 or more, `address` is null
 * or WinSock cannot start (slot unchanged), or when the socket cannot be
 * created (the slot then stays unusable until dsoLANClose). */
uint32_t KV_API dsoLANInit(uint32_t DeviceIndex, const char* address, uint32_t port);

/* As dsoLANInit with the address given as four unsigned 16-bit octets in
 * written order (192, 168, 1, 100 for 192.168.1.100).
 * Returns 0 without touching the slot when `octets` is null or an octet is
 * above 255; else the result of dsoLANInit. */
uint32_t KV_API dsoLANInitSocket(uint32_t DeviceIndex, const uint16_t* octets, uint32_t port);

/* Closes slot DeviceIndex: closes its socket and shuts its WinSock start-up
 * down when it holds one. Returns 1 (also for a slot that was never opened),
 * 0 when DeviceIndex is 32 or more. */
uint32_t KV_API dsoLANClose(uint32_t DeviceIndex);

/* Sends the connection-mode request: the prelude, then {0x21, 0x00} for
 * mode 2, {0x28, 0x00} for mode 3, {0x22, 0x00} for every other mode
 * (16 bits read). No reply is read. Returns 1 when sent, else 0. */
uint32_t KV_API dsoLANOpenConnet(uint32_t DeviceIndex, uint16_t mode);

/* ---- Acquisition settings -------------------------------------------------- */

/* Each sends the prelude and one request datagram, the same bytes as the USB
 * twin in KVHardDll.h computes, with no pause, and returns 1 when the request
 * went out, 0 when the slot cannot send. Values wider than their fields are
 * cut to the field. */

/* Sets the vertical position of one channel (request 0x16, 8 bytes).
 * LevelTable: the caller's ChannelLevelTable (nine rows of two 16-bit levels
 *   per channel); row Channel * 9 + VoltDivIndex is read, without a size check.
 * VoltDivIndex: 16 bits, 0 to 8. Position: 16 bits, 0 to 255.
 * Channel: 16 bits. For channels 0 to 3 the level is L0 + (L255 - L0) *
 * Position / 255 truncated, 12 bits, with the selector nibble of the channel.
 * Unlike the USB twin, a Channel above 3 is sent too: byte 5 is 0xFF, and as
 * the table has no row for it, the level is 0 (16 00 00 00 00 FF 00 00).
 * Returns 0 with nothing sent when LevelTable is null. */
uint16_t KV_API dsoLANSetCHPos(uint32_t DeviceIndex, const uint16_t* LevelTable,
                               uint16_t VoltDivIndex, uint16_t Position, uint16_t Channel);

/* Sets the trigger level (request 0x16, target 1). Unused: ignored.
 * TriggerLevel: 16 bits, 0 to 255; sent as TriggerLevel * 1012 / 255
 * truncated, 12 bits. */
uint16_t KV_API dsoLANSetVTriggerLevel(uint32_t DeviceIndex, uint32_t Unused,
                                       uint16_t TriggerLevel);

/* Sets the pre- and post-trigger sample counts (request 0x0F, 12 bytes),
 * computed as by dsoKVSetHTriggerLength: ReadLength 32 bits, TriggerPosition
 * percent (16 bits), TimeBaseIndex and LengthMode 16 bits (mode 1 takes
 * ReadLength * 4 at TimeBaseIndex 24 and above, mode 2 puts no share before
 * the trigger); the length is clamped to 0xFFFBFF and each field is 0xFFFBFF
 * minus its share, 0 when negative. Nothing follows the request. */
uint16_t KV_API dsoLANSetHTriggerLength(uint32_t DeviceIndex, uint32_t ReadLength,
                                        uint16_t TriggerPosition, uint16_t TimeBaseIndex,
                                        uint16_t LengthMode);

/* Sets the buffer size: {0x0D, 0x0F, BufferSizeCode & 7, 0x00}. */
uint16_t KV_API dsoLANSetBufferSize(uint32_t DeviceIndex, uint32_t BufferSizeCode);

/* Sets the sample rate of a time-base step (request 0x0E, 12 bytes) from the
 * sample-rate table, as dsoKVSetSampleRate: TimeBaseIndex 16 bits, 0 to 37;
 * steps 24 to 33 take the high-rate counter when the low 16 bits of HighRate
 * are nonzero; above 37 the counter is HighRate as a whole 32-bit value with
 * both clock bits set. */
uint16_t KV_API dsoLANSetSampleRate(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                    uint32_t HighRate);

/* Sets the trigger mode and sync output (request 0x0C, 10 bytes). Arguments
 * as dsoKVSetTriggerAndSyncOutput: TriggerType (16 bits, low 2 sent),
 * Polarity (bit 0), Condition (16 bits, low 2 sent), TriggerCount (27 bits),
 * FlagBit (bit 0), Selector (3 bits), Value10 (10 bits), OutputBit (bit 0).
 * Unlike the USB twin there is no condition split for trigger type 1: field C
 * is always the polarity bit and field D the condition (type 1, polarity 0,
 * condition 5 give byte 2 = 0x28). */
uint16_t KV_API dsoLANSetTriggerAndSyncOutput(uint32_t DeviceIndex, uint16_t TriggerType,
                                              uint32_t Polarity, uint16_t Condition,
                                              uint32_t TriggerCount, uint32_t FlagBit,
                                              uint32_t Selector, uint32_t Value10,
                                              uint32_t OutputBit);

/* ---- Channel and trigger configuration ------------------------------------- */

/* Configures channels and trigger in one call, with the ControlWord and
 * SwitchWord of dsoKVSetCHAndTrigger built from Settings (60 bytes by value),
 * except that SwitchWord bit 1 (trigger source is a channel) is always 0.
 * Sequence: prelude and {0x15, 0x00}, one reply polled with no pause (bytes
 * 0, 1: the held SwitchWord, 0 when no reply came); then for every switch
 * bit to change, or all 16 steps when bit 0 of the held word is clear, the
 * prelude and a 10-byte request 0x12 with its step mask, each followed by
 * 20 ms; last the prelude and the request with step mask 0.
 * Returns the send result of the last request; failed earlier sends do not
 * stop the sequence. Blocks up to 16 x 20 ms plus the poll. */
uint16_t KV_API dsoLANSetCHAndTrigger(uint32_t DeviceIndex, ChannelTriggerSettings Settings);

/* dsoLANSetCHAndTrigger with the record's fields as arguments: ChannelOn,
 * VoltDivIndex, SwitchFlag, ControlFlag each point to four 16-bit values;
 * TriggerSource, TriggerControlFlag and AltMode are 16 bits.
 * Returns its result; 0 with nothing sent when a pointer is null. */
uint16_t KV_API dsoLANSetCHAndTriggerVB(uint32_t DeviceIndex, const uint16_t* ChannelOn,
                                        const uint16_t* VoltDivIndex, const uint16_t* SwitchFlag,
                                        const uint16_t* ControlFlag, uint16_t TriggerSource,
                                        uint16_t TriggerControlFlag, uint16_t AltMode);

/* ---- Acquisition control and status ---------------------------------------- */

/* Commands: the prelude and one request; 1 when it went out, else 0. */

/* Prepares the sample memory: {0x18, 0x00}. */
uint16_t KV_API dsoLANInitSDRam(uint32_t DeviceIndex);

/* Starts collecting: {0x03, 0x00}, then 5 ms. */
uint16_t KV_API dsoLANStartCollectData(uint32_t DeviceIndex);

/* Arms the trigger: {0x04, 0x00}, then 5 ms. */
uint16_t KV_API dsoLANStartTrigger(uint32_t DeviceIndex);

/* dsoLANStartTrigger, then the prelude, {0x02, 0x00} and 5 ms.
 * Returns the send result of 0x02. */
uint16_t KV_API dsoLANForceTrigger(uint32_t DeviceIndex);

/* Status queries: the prelude, {0x06, 0x00}, 5 ms, one reply polled, 5 ms.
 * The status byte is reply byte 0; no reply reads as 0. */
/* Acquisition state, status bits 2..0 (0 to 7); the values are listed at
 * dsoKVGetState in KVHardDll.h. */
uint16_t KV_API dsoLANGetState(uint32_t DeviceIndex);
/* Pack state, status bit 3 (0 or 1): 1 when a complete record is ready. */
uint16_t KV_API dsoLANGetPackState(uint32_t DeviceIndex);
/* Sample memory initialised, status bit 4 (0 or 1). */
uint16_t KV_API dsoLANGetSDRamInit(uint32_t DeviceIndex);

/* Roll mode on: {0x19, 0x00, 0x01, 0x00}. */
uint16_t KV_API dsoLANOpenRollMode(uint32_t DeviceIndex);
/* Roll mode off: {0x19, 0x00, 0x00, 0x00}. */
uint16_t KV_API dsoLANCloseRollMode(uint32_t DeviceIndex);

/* Peak detection on: {0x1A, 0x00, counter (32-bit LE), 0x01, 0, 0, 0} with
 * the peak-detect counter of TimeBaseIndex (16 bits, 0 to 34), the high-rate
 * counter for steps 24 to 34 when HighRate (16 bits) is nonzero.
 * Returns 0 with nothing sent for TimeBaseIndex above 34. */
uint16_t KV_API dsoLANSetPeakDetect(uint32_t DeviceIndex, uint16_t TimeBaseIndex,
                                    uint16_t HighRate);
/* Peak detection off: 1A 00 and eight zero bytes. */
uint16_t KV_API dsoLANClosePeakDetect(uint32_t DeviceIndex);

/* The prelude, {0x0A, 0x00}, one reply polled with no pause.
 * Returns twice the counter in reply bytes 0..3 (LE), wrapping in 32 bits;
 * 0 when no reply came. */
uint32_t KV_API dsoLANGetHardFC(uint32_t DeviceIndex);

/* Writes a hardware-counter control value: {0x10, 0x00, Value & 0xFF, 0x00}. */
uint16_t KV_API dsoLANSetHardFC(uint32_t DeviceIndex, uint32_t Value);

/* Resets the hardware counter: dsoLANSetHardFC with 3, then with 1.
 * Returns the second send result. */
uint16_t KV_API dsoLANResetCnter(uint32_t DeviceIndex);

/* ---- Calibration and versions ---------------------------------------------- */

/* The prelude, {0x09, 0x00}, one reply polled with no pause.
 * Returns the hardware version, reply bytes 2 (low) and 3 (high); 0 when no
 * reply came. */
uint32_t KV_API dsoLANGetHardVersion(uint32_t DeviceIndex);

/* Reads Count (16 bits, at most 256) calibration values into Table: sends
 * {0x1C, 0x00} without a prelude, polls one reply, and only when one came
 * stores value i = reply byte 2i + byte 2i+1 * 256 (values beyond the reply's
 * length read as 0); then pauses 5 ms.
 * Returns 1 when a reply came; 0 with Table untouched on a time-out, and 0
 * with nothing sent for a Count above 256 or a null Table with Count above 0. */
uint16_t KV_API dsoLANReadCalibrationData(uint32_t DeviceIndex, uint16_t* Table, uint16_t Count);

/* Writes Count (16 bits, at most 125) values of Table in one 256-byte
 * datagram after the prelude: 1D 00 00 14, Count (LE), the values low byte
 * first, 0xFF in the rest; then pauses 5 ms.
 * Returns the send result; 0 with nothing sent for a Count above 125 or a
 * null Table with Count above 0. */
uint16_t KV_API dsoLANWriteCalibrationData(uint32_t DeviceIndex, const uint16_t* Table,
                                           uint16_t Count);

/* ---- Waveform readout ------------------------------------------------------ */

/* The readouts read the Control record (ReadControl, kv_records.h) and write
 * only its ReadProgress; the channel arrays belong to the application (a null
 * array is skipped). They are those of KVHardDll.h with the LAN sample path:
 *   trigger address: prelude, {0x17, 0x00}, 5 ms, one reply polled (bytes 0
 *     to 2, LE; 0 when none came), 5 ms;
 *   read start S: prelude, 13 00, S - 1 (32-bit LE), 00 80, then 5 ms;
 *   read length: prelude, 1B 00, length (32-bit LE), 00 00, then 5 ms;
 *   sample read of B bytes: prelude, {0x05, 0x00}, 5 ms, then B / 512 reply
 *     datagrams polled, each taken as 128 sample groups (bytes 0..3 to
 *     channels 1..4), stopping at the first time-out. Its result is 1 when
 *     the last poll got a datagram, 0 when one timed out or none was due.
 * Every export returns 0 without sending anything when Control is null. */

/* One triggered record of N = ReadLength samples per channel, P =
 * TriggerPosition percent of it before the trigger. With T the trigger
 * address, the point d = T - N x P x 0.01 (double precision from the 32-bit
 * product, truncated) has no wrap into the 24-bit memory: a negative d
 * travels as its 32-bit two's complement. The read starts at d - (d AND 511)
 * and moves 2N + 2048 units ((N + 1024) / 128 datagrams); all four channels
 * take output position k from read position k + (d AND 511) + 512.
 * Arrays written (N samples each), RawAllChannels not being read:
 *   - AltMode 1: only the TriggerSource channel (none when above 3), merged
 *     from both converters of its pair with dsoSFProcessALTData at
 *     TimeBaseIndex 0..9, else copied;
 *   - else per pair (channels 1-2, 3-4): both on, both copied; only the first
 *     on, the first gets the pair's merge (TimeBaseIndex 0..9) or its copy;
 *     the first off, the second gets the merge or its copy.
 * Positions no datagram filled read as 0. Returns the sample read's result;
 * 0 with nothing sent when the read cannot be expressed in 32-bit byte counts
 * or its work arrays cannot be had. */
uint16_t KV_API dsoLANGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                              uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control);

/* As dsoLANGetData, then interpolated by KVSoftDll at the fastest time bases:
 * at TimeBaseIndex 10 and above exactly dsoLANGetData (InsertMethod unused);
 * below, the record goes to zero-filled work arrays of 2N + 61440 bytes and
 * dsoSFInsert(work c, Channel c, Control, InsertMethod, c, state) runs with
 * one zero-filled 16-byte state: with AltMode 1 only for TriggerSource when
 * its ChannelMask bit is set; else TriggerSource first (when 0..3), then every
 * other channel whose ChannelMask bit is set, ascending.
 * Returns the result of the inner read. */
uint16_t KV_API dsoSDLANGetData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                uint16_t* Channel3, uint16_t* Channel4, const ReadControl* Control,
                                uint32_t InsertMethod);

/* Arms a roll readout: reads the trigger address T, sets the read start to T
 * with its low 9 bits cleared and the read length to 2048 (1024 groups).
 * Returns the send result of the read length, 32-bit as from dsoKVStartRoll. */
uint32_t KV_API dsoLANStartRoll(uint32_t DeviceIndex);

/* Streaming readouts as dsoKVGetScanData, dsoSDKVGetScanData,
 * dsoKVGetRollData and dsoSDKVGetRollData (KVHardDll.h), over the LAN sample
 * path. The only state of a sequence is Control->ReadProgress (D), the one
 * field written; a call whose read fails returns 0 and leaves it unchanged.
 * Scan, first call (D = 0): reads T, starts pre = N x P x f before it (f =
 * 0.04 at TimeBaseIndex 24 and above, else 0.01; no wrap), reads L groups (the
 * largest multiple of 512 not above pre + 1024, at least 512) and delivers
 * what follows the 512-group lead-in, all channels from the same position
 * (reduced 4 to 1 with dsoSFChooseData at TimeBaseIndex 24 and above).
 * Later calls: read length 256 and one datagram of 128 groups from where the
 * last read ended: 128 samples, or 32 reduced ones at TimeBaseIndex 24 and
 * above, up to N in all.
 * Roll: after dsoLANStartRoll the first call (D = 0) reads and drops 8
 * datagrams, sets D to 1 when they came and returns 0; each later call reads
 * one datagram and reduces it to 32 samples per channel. */

/* Scan; the new samples land at the start of the arrays (N samples for the
 * first call, 128 for later ones). */
uint16_t KV_API dsoLANGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                  uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* Scan accumulated in arrays of N samples: each chunk lands at position D. */
uint16_t KV_API dsoSDLANGetScanData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                    uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* Roll; each later call writes 32 samples at positions 0 to 31 and leaves D alone. */
uint16_t KV_API dsoLANGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                  uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* Roll kept as a window of the latest 10240 samples in arrays of 10240: D
 * runs 1, 32, 64 ... up to 10240, then the window slides left by 32 and the
 * new samples fill positions 10208 to 10239. */
uint16_t KV_API dsoSDLANGetRollData(uint32_t DeviceIndex, uint16_t* Channel1, uint16_t* Channel2,
                                    uint16_t* Channel3, uint16_t* Channel4, ReadControl* Control);

/* ---- Network configuration ------------------------------------------------- */

/* No export of this section pauses. The network settings travel as the
 * 20-byte record of dsoUSBModeSetIPAddr (KVHardDll.h): each 32-bit address as
 * two 16-bit halves, upper half first and each half low byte first, in the
 * order first, third, second address; the port low byte first; the MAC with
 * each byte pair swapped. */

/* Sends the prelude and the 22-byte request 0x20, 0x00 followed by the record
 * built from FirstAddress (the instrument's IP address, e.g. 0xC0A80164 for
 * 192.168.1.100), SecondAddress, ThirdAddress (32-bit each), Port (16-bit)
 * and the 6 bytes at Mac. Returns the send result; 0 when Mac is null. */
uint16_t KV_API dsoLANModeSetIPAddr(uint32_t DeviceIndex, uint32_t FirstAddress,
                                    uint32_t SecondAddress, uint32_t ThirdAddress, uint16_t Port,
                                    const uint8_t* Mac);

/* Sends the prelude and {0x23, 0x00} and polls one reply whose bytes 0 to 19
 * are the record, taken apart by the exact inverse of dsoLANModeSetIPAddr
 * into *FirstAddress, *SecondAddress, *ThirdAddress (32-bit), *Port (16-bit)
 * and Mac (6 bytes). Returns 1 when a reply came; 0 with no cell changed on
 * a time-out, and 0 with nothing sent when a pointer is null. */
uint16_t KV_API dsoLANModeGetIPAddr(uint32_t DeviceIndex, uint32_t* FirstAddress,
                                    uint32_t* SecondAddress, uint32_t* ThirdAddress,
                                    uint16_t* Port, uint8_t* Mac);

/* Sends the prelude and the one-byte request {0x23} and polls one reply;
 * *Enable (16-bit) receives reply byte 0, zero-extended. Returns 1 when a
 * reply came; 0 with *Enable unchanged otherwise, and 0 with nothing sent
 * when Enable is null. */
uint16_t KV_API dsoLANGetLanEnable(uint32_t DeviceIndex, uint16_t* Enable);

/* Resets the WiFi module: the prelude and {0x2A, 0x00}. Returns the send result. */
uint16_t KV_API dsoLANResetWIFI(uint32_t DeviceIndex);

/* The prelude, {0x24, 0x00}, one reply polled. Returns reply byte 1 (the LAN
 * restart status); 0 when no reply came. */
uint16_t KV_API dsoLANGetRestartLANStatus(uint32_t DeviceIndex);

/* The prelude, {0x2B, 0x00}, one reply polled. Returns the FPGA version,
 * reply bytes 62 (low) and 63 (high); 0 when no reply came. */
uint16_t KV_API dsoLANGetFPGAVersion(uint32_t DeviceIndex);

/* ---- Signal generator ------------------------------------------------------ */

/* The generator's packets of KVHardDll.h as datagrams, each after the
 * prelude; no export pauses. Results are 32-bit: the send result. */

/* {0x30, 0x00} when On (16-bit) is nonzero, {0x31, 0x00} when 0. */
uint32_t KV_API ddsLANSetOnOff(uint32_t DeviceIndex, uint16_t On);

/* Sets the output frequency in hertz exactly as ddsSetFrequency: fills
 * *TableLength (points the table must have, at most 4096) and *Periods
 * (signal periods those points hold, low 16 bits) before anything is sent,
 * then sends {0x34, 0x00, divider low byte, divider high byte}. A magnitude
 * below 1, or NaN, counts as 1 Hz. Returns 0 with nothing sent and the cells
 * untouched for a frequency that is infinite, negative with magnitude 1 or
 * more, or 1e14 or more, and for a null cell.
 * Example: 1000 Hz gives 2083 and 1, and sends 34 00 30 00. */
uint32_t KV_API ddsLANSetFrequency(uint32_t DeviceIndex, double Frequency, uint16_t* TableLength,
                                   uint16_t* Periods);

/* Downloads Count (16-bit) points from Points: one prelude, then with
 * K = Count / 30, K + 1 chunks (none below 30 points), each the datagram
 * {0x37, 0x00, 0x20, 0x00} and a 64-byte datagram 0x36, 0x00 with the next
 * (up to 31) points low byte first, zero after the last point; then
 * {0x35, 0x00, Count low byte, Count high byte}. All back to back.
 * Always returns 0, so the result tells nothing about success; a null
 * Points with Count above 0 sends nothing. */
uint32_t KV_API ddsLANDownload(uint32_t DeviceIndex, uint16_t Count, const uint16_t* Points);

/* {0x39, 0x00} when Flag (32-bit) is nonzero, {0x3A, 0x00} when 0. */
uint32_t KV_API ddsLANSetSyncOut(uint32_t DeviceIndex, uint32_t Flag);

/* {0x33, 0x00, c, 0x00} where c is bit 0 of Value (32-bit) moved to bit 2. */
uint32_t KV_API ddsLANSetCmd(uint32_t DeviceIndex, uint32_t Value);

KV_EXTERN_C_END

#endif
