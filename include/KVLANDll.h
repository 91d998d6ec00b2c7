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
 * the application serialises its calls per DeviceIndex. */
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

/* ---- Channel and trigger configuration ------------------------------------- */

/* ---- Acquisition control and status ---------------------------------------- */

/* ---- Calibration and versions ---------------------------------------------- */

/* ---- Waveform readout ------------------------------------------------------ */

/* ---- Network configuration ------------------------------------------------- */

/* ---- Signal generator ------------------------------------------------------ */

KV_EXTERN_C_END

#endif
