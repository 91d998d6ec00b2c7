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

/* ---- Waveform readout ------------------------------------------------------ */

/* ---- Scan and roll readout ------------------------------------------------- */

/* ---- Calibration, flash, identity and versions ----------------------------- */

/* ---- Network configuration ------------------------------------------------- */

/* ---- Signal generator ------------------------------------------------------ */

KV_EXTERN_C_END

#endif
