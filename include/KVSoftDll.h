/* KVSoftDll: signal processing for readouts, linked by both device libraries.
 * All functions return 1 when they wrote their destination, 0 when an
 * argument is unusable (a null pointer where data is needed); no device
 * library looks at the result. */
#ifndef KVSOFTDLL_H
#define KVSOFTDLL_H

#include <stdint.h>

#include "kv_api.h"
#include "kv_records.h"

KV_EXTERN_C_BEGIN

/* Size of the InsertState area handed to every dsoSFInsert call of one readout. */
#define KV_INSERT_STATE_SIZE 16

/* Writes exactly dst_count samples chosen from the src_count samples of src. */
uint32_t KV_API dsoSFChooseData(const uint16_t* src, uint32_t src_count, uint32_t method,
                                uint16_t* dst, uint32_t dst_count);

/* Merges the two converter streams of one channel pair into count samples of dst. */
uint32_t KV_API dsoSFProcessALTData(uint16_t* dst, const uint16_t* first, const uint16_t* second,
                                    uint32_t count, uint16_t trigger_position, uint32_t reserved);

/* Interpolates one channel of a fast-time-base readout into dst (ReadLength samples).
 * src is allocated with ReadLength * 2 + 61440 bytes. state is the readout's
 * KV_INSERT_STATE_SIZE-byte InsertState, zero-filled before the first call. */
uint32_t KV_API dsoSFInsert(const uint16_t* src, uint16_t* dst, const ReadControl* control,
                            uint32_t method, uint16_t channel, uint8_t* state);

KV_EXTERN_C_END

#endif
