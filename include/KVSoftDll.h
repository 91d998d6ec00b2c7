/* KVSoftDll: signal processing for readouts, linked by both device libraries.
 *
 * Samples are the instrument's unsigned 8-bit values (0 to 255) held in
 * 16-bit arrays. All functions return 1 when they wrote their destination,
 * 0 when an argument is unusable (a null pointer where data is needed), in
 * which case nothing is written; no device library looks at the result.
 * Nothing is kept between calls except what the caller hands back in
 * InsertState; every function is safe to call from several threads on
 * separate buffers. */
#ifndef KVSOFTDLL_H
#define KVSOFTDLL_H

#include <stdint.h>

#include "kv_api.h"
#include "kv_records.h"

KV_EXTERN_C_BEGIN

/* ---- dsoSFChooseData ------------------------------------------------------ */

/* The method the device libraries pass: peak-preserving decimation. */
#define KV_CHOOSE_PEAK 8

/* Writes exactly dst_count samples chosen from the src_count samples of src
 * (reads src[0] to src[src_count - 1], writes dst[0] to dst[dst_count - 1]).
 *
 * - src_count == 0: dst_count zeros.
 * - dst_count >= src_count (any method): the src_count samples are copied and
 *   the last one is repeated up to dst_count.
 * - method KV_CHOOSE_PEAK, dst_count < src_count: the source is cut into
 *   dst_count equal windows (window i starts at floor(i * src_count /
 *   dst_count)). Outputs 2j and 2j+1 are the maximum and the minimum of
 *   windows 2j and 2j+1 together, so a one-sample glitch anywhere survives,
 *   upwards or downwards, and even outputs hold maxima, odd ones minima. When
 *   dst_count is odd, the last output is the extreme of the last window that
 *   lies farther from the mean of the last two windows (the maximum on a
 *   tie).
 * - any other method, dst_count < src_count: output i is src[floor(i *
 *   src_count / dst_count)], evenly spaced samples.
 *
 * Result 0 (nothing written) when dst is null and dst_count > 0, or src is
 * null and src_count > 0. */
uint32_t KV_API dsoSFChooseData(const uint16_t* src, uint32_t src_count, uint32_t method,
                                uint16_t* dst, uint32_t dst_count);

/* ---- dsoSFProcessALTData -------------------------------------------------- */

/* Merges the two converter streams of one channel pair into count samples of
 * dst. The converters sample the same input at alternate instants, first
 * then second, so the merge doubles the sample rate: dst[2i] = first[k0 + i]
 * and dst[2i + 1] = second[k0 + i]. The merged record covers half the time
 * of the streams, so it starts at stream position
 *   k0 = floor(count * P / 100) - floor(count * P / 200),   P = trigger_position
 * which keeps the trigger (stream position floor(count * P / 100)) at P
 * percent of the merged record. P above 100 counts as 100. k0 is held down to
 * count - 1 - floor((count - 1) / 2) so no read passes stream position
 * count - 1 (this moves the trigger by half a stream sample only for odd
 * counts at P near 100). Reads first[0..count-1] and second[0..count-1] at
 * most. reserved is ignored (the device libraries pass 0).
 *
 * count == 0 writes nothing and returns 1. Result 0 (nothing written) when a
 * pointer is null and count > 0. */
uint32_t KV_API dsoSFProcessALTData(uint16_t* dst, const uint16_t* first, const uint16_t* second,
                                    uint32_t count, uint16_t trigger_position, uint32_t reserved);

/* ---- dsoSFInsert ---------------------------------------------------------- */

/* Size of the InsertState area handed to every dsoSFInsert call of one readout. */
#define KV_INSERT_STATE_SIZE 16

/* Values of dsoSFInsert's method argument (the pass-through value of the
 * interpolating readouts). Any value other than KV_INSERT_LINEAR selects
 * the windowed sinc. */
#define KV_INSERT_SINC 0   /* sin(x)/x, 16 taps, Blackman window */
#define KV_INSERT_LINEAR 1 /* straight lines between neighbouring samples */

/* Fastest time bases are interpolated: TimeBaseIndex 0 to 9. */
#define KV_INSERT_LAST_TIME_BASE 9

/* Interpolation factor (output samples per source sample) per TimeBaseIndex:
 *
 *   TimeBaseIndex  0     1    2    3    4   5   6   7   8   9   10 and above
 *   factor         1024  512  256  128  64  32  16  8   4   2   1 (plain copy)
 *
 * Each faster step shows half the time of the one before at the same sample
 * rate, so the factor doubles. */
#define KV_INSERT_FACTOR(time_base_index) \
  ((time_base_index) <= KV_INSERT_LAST_TIME_BASE ? (1u << (10 - (time_base_index))) : 1u)

/* Application bytes of ReadControl that dsoSFInsert reads, as indices into
 * ReadControl.Application (record bytes 8 to 15):
 *
 *   index  width  field
 *   0      1      trigger alignment: KV_TRIGGER_ALIGN_RISING or _FALLING to
 *                 measure the sub-sample trigger phase; any other value
 *                 (KV_TRIGGER_ALIGN_NONE) leaves the trigger on its sample
 *   1      1      reserved, 0
 *   2      2      trigger level, unsigned 16-bit little-endian, in sample
 *                 units (0 to 255)
 *   4      4      reserved, 0
 *
 * The device libraries never read or write these bytes. */
#define KV_APP_TRIGGER_ALIGN 0
#define KV_APP_TRIGGER_LEVEL 2
#define KV_TRIGGER_ALIGN_NONE 0
#define KV_TRIGGER_ALIGN_RISING 1
#define KV_TRIGGER_ALIGN_FALLING 2

/* Interpolates one channel of a fast-time-base readout into dst.
 *
 * src holds the channel's N = control->ReadLength samples (its allocation is
 * N * 2 + 61440 bytes, but only src[0..N-1] is read; taps that fall outside
 * repeat the edge sample). dst receives exactly N samples, rounded and held
 * to 0..255. With factor F = KV_INSERT_FACTOR(control->TimeBaseIndex) and
 * the trigger on source position t = floor(N * P / 100) (P =
 * TriggerPosition, above 100 counts as 100), output j shows source time
 *   u(j) = t + phase + (j - t) / F
 * so the output is the window of about N / F source samples around the
 * trigger, stretched F times, with the trigger at P percent. F == 1 copies
 * src[0..N-1] unchanged.
 *
 * phase is the sub-sample trigger phase shared by all channels of a readout
 * through state (the readout's KV_INSERT_STATE_SIZE-byte InsertState, zero-
 * filled by the caller before the first call):
 * - state already holds a phase: that phase is used;
 * - otherwise, channel == TriggerSource and the Application bytes ask for
 *   alignment: among the pairs of neighbouring samples within 4 source
 *   samples of t that pass the level with the asked slope (rising: the first
 *   below the level, the second at or above it), the pair whose straight-line
 *   crossing lies nearest to t is taken, and the phase is the time, relative
 *   to t, where the sinc curve passes the level between them; 0 when no pair
 *   passes; the phase is stored (resolution 1/65536 sample);
 * - otherwise phase 0 is stored, so the later channels agree with this one.
 * A null state means phase 0 with nothing stored. The state format is
 * private to this library (callers only zero-fill and hand it on).
 *
 * method: KV_INSERT_SINC (and any value but 1) or KV_INSERT_LINEAR. channel
 * is 0 to 3. N == 0 writes nothing and returns 1. Result 0 (nothing
 * written) when src, dst or control is null, or when the call's working
 * memory (about 4 * (N / F + 18 * F) bytes, plus 2 KiB) cannot be had.
 *
 * Accuracy: the sinc follows a sine of up to 0.35 cycles per source sample
 * within about 1.3 codes (the samples' and the output's rounding included);
 * linear errs by up to 1 - cos(pi * cycles) of the amplitude. */
uint32_t KV_API dsoSFInsert(const uint16_t* src, uint16_t* dst, const ReadControl* control,
                            uint32_t method, uint16_t channel, uint8_t* state);

KV_EXTERN_C_END

#endif
