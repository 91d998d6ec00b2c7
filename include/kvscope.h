/* libkvscope: the oscilloscope as an engineer thinks of it. Settings in volts
 * and seconds, captures in volts with their time axis, streams, the signal
 * generator in hertz and volts, flash and calibration, and writers for every
 * file format, over any link (USB, LAN, or a served instrument over TCP).
 *
 * Conventions of every function below:
 * - The result is a kv_status: KV_OK (0) on success, another value on
 *   failure. kv_strerror() gives its text; kv_last_error() the detail of the
 *   handle's last failure (which call, which instrument, what was expected).
 * - Nothing is written through a caller's pointer unless the call returns
 *   KV_OK. The exceptions: the size a KV_ERR_BUFFER call names (kv_list's
 *   `needed`, the steps' `count`), kv_flash_verify's `differing` on
 *   KV_ERR_DATA, kv_stream's `stats` and kv_dds_load_table's `why`.
 * - Structs that carry a `size` field are versioned: the caller sets `size`
 *   to sizeof the struct it was compiled with, so the struct can grow without
 *   breaking existing callers. The kv_*_init() functions fill a struct whose
 *   `size` is set, or 0 for this header's size: start from a zeroed struct
 *   (`kv_settings s = {0}; kv_settings_init(&s);`), never from stack garbage.
 *   kv_settings and kv_record_info grew after 1.0.0: there a size of 0 stands
 *   for their 1.0.0 fields only (a caller built with 1.0 is never written past);
 *   set `size` to sizeof to have the newer fields filled. Every newer field
 *   reads 0 as its default.
 * - A handle may be used from several threads: calls on one instrument are
 *   serialised inside. kv_force() and kv_abort() never wait for that.
 * - Functions use the C calling convention (cdecl) on every platform.
 * - Channels are numbered 0 to 3 (channels 1 to 4 on the instrument's front). */
#ifndef KVSCOPE_H
#define KVSCOPE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KVSCOPE_BUILD)
#define KVSCOPE_API __declspec(dllexport)
#else
#define KVSCOPE_API __declspec(dllimport)
#endif
#else
#define KVSCOPE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* KV_VERSION_MAJOR, _MINOR, _PATCH and KV_VERSION_STRING ("1.0.0"). */
#include "kv_version.h"

#define KV_CHANNELS 4

/* ---- Status and errors ------------------------------------------------ */

typedef enum kv_status {
  KV_OK = 0,
  KV_ERR_ARGUMENT = 1,     /* a null pointer, a bad address, an unknown name */
  KV_ERR_RANGE = 2,        /* a value outside what the instrument can do */
  KV_ERR_NOT_FOUND = 3,    /* no instrument at the address */
  KV_ERR_BUSY = 4,         /* another program holds the instrument */
  KV_ERR_GONE = 5,         /* the instrument stopped answering: vanished, unplugged, off */
  KV_ERR_REFUSED = 6,      /* the instrument did not take a command */
  KV_ERR_TIMEOUT = 7,      /* no trigger came (normal sweep), a record never finished, or the
                              instrument did not answer within the link's time-out (one time-out
                              ends the call) */
  KV_ERR_DATA = 8,         /* what was read is inconsistent (short or lost data, settings lost) */
  KV_ERR_NO_MEMORY = 9,
  KV_ERR_IO = 10,          /* a file could not be read or written */
  KV_ERR_UNSUPPORTED = 11, /* not available over this link (flash over LAN or TCP) */
  KV_ERR_ABORTED = 12,     /* kv_abort() ended the call, or a stream callback stopped it */
  KV_ERR_BUFFER = 13,      /* the caller's buffer is too small; `needed` tells the size */
  KV_ERR_PROTOCOL = 14,    /* a served instrument answered something that is not our SCPI */
  KV_ERR_NO_SIGNAL = 15    /* kv_autoset found no signal on any input */
} kv_status;

/* The text of a status ("the instrument stopped answering"); a text for
 * unknown values too. Never null; static storage. */
KVSCOPE_API const char *kv_strerror(int status);

/* "1.0.0": the library's version, which may be newer than KV_VERSION_STRING
 * of the header a program was built with. Static storage. */
KVSCOPE_API const char *kv_version(void);

typedef struct kv_instrument kv_instrument;

/* The detail of the last failed call on `instrument` made by any thread, e.g.
 * "usb:0: dsoKVGetData returned 0: a transfer of the record failed or came
 * back short (expected 1)". "" when no call has failed. With a null handle:
 * the detail of the calling thread's last failed call that has no handle
 * (kv_open, kv_list, records, files, writers, kv_dds_load_table), e.g. "no
 * instrument at usb:3 (...)". The text stays valid until the calling
 * thread's next kv_last_error() or next failed call without a handle. */
KVSCOPE_API const char *kv_last_error(kv_instrument *instrument);

/* ---- Addresses --------------------------------------------------------- */

#define KV_MAX_USB_INDEX 31   /* usb:0 .. usb:31 */
#define KV_MAX_LAN_SLOT 31    /* lan:HOST:PORT/0 .. /31, the connection slots */
#define KV_DDS_TABLE_POINTS 4096 /* a generator table holds 1 .. 4096 points */
#define KV_HOST_TEXT 256      /* room for a host of an address, with its NUL */

typedef enum kv_link {
  KV_LINK_USB = 0, /* usb:N */
  KV_LINK_LAN = 1, /* lan:HOST:PORT[/SLOT], UDP */
  KV_LINK_TCP = 2  /* tcp:HOST:PORT, an instrument served by `kvscope serve` */
} kv_link;

typedef struct kv_address {
  uint32_t size;           /* sizeof(kv_address) */
  int link;                /* a kv_link */
  uint32_t usb_index;      /* usb: the instrument index */
  char host[KV_HOST_TEXT]; /* lan:, tcp: a name, IPv4 or IPv6 address, without brackets */
  uint16_t port;           /* lan:, tcp: 1..65535 */
  uint32_t slot;           /* lan: the connection slot (0 when not given) */
} kv_address;

/* Parses an address (the forms kv_open() takes; an IPv6 host is written in
 * brackets, "tcp:[::1]:5025") into `out`. Nothing is resolved or opened.
 * KV_OK with *out filled (size set); KV_ERR_ARGUMENT for null arguments or
 * a malformed address, the reason in kv_last_error(NULL), *out untouched. */
KVSCOPE_API int kv_address_parse(const char *text, kv_address *out);

/* Writes `address` in the form kv_open() takes ("usb:0", "lan:10.0.0.7:5000",
 * "lan:10.0.0.7:5000/2", "tcp:[::1]:5025") into `text`, NUL-terminated.
 * KV_ERR_ARGUMENT for a null or invalid address (the reason in
 * kv_last_error(NULL)), KV_ERR_BUFFER when `size` is too small; `needed`
 * (may be null) receives the size including the NUL. */
KVSCOPE_API int kv_address_format(const kv_address *address, char *text, size_t size,
                                  size_t *needed);

/* ---- Opening ----------------------------------------------------------- */

typedef struct kv_open_options {
  uint32_t size;            /* sizeof(kv_open_options) */
  double lock_wait_s;       /* how long to wait for another program's lock (default 2) */
  double lan_timeout_s;     /* LAN: how long a reply is waited for, and a query asked again, before
                               it counts as lost (default 1); a record's readout asks again for
                               the datagrams it lost within about this long past its first reads */
  uint32_t retries;         /* readouts repeated after a failed one, and captures taken again
                               after the instrument lost its settings (default 2) */
  const char *profile_path; /* instrument profile file; null: the built-in profile */
} kv_open_options;

/* Fills `options` with the defaults above (size set). */
KVSCOPE_API void kv_open_options_init(kv_open_options *options);

/* Opens the instrument at `address`:
 *   "usb:N"                 USB instrument N (0..KV_MAX_USB_INDEX)
 *   "lan:HOST:PORT[/SLOT]"  LAN instrument, connection slot SLOT (0..KV_MAX_LAN_SLOT, default 0)
 *   "tcp:HOST:PORT"         an instrument served by `kvscope serve`
 * Takes the instrument's lock (one program per instrument, waiting up to
 * lock_wait_s; KV_ERR_BUSY names the program holding it, its process id and,
 * for a server, the address it serves the instrument at), checks that it answers and brings it out of roll mode if a
 * program left it there. On KV_OK *out holds a handle for kv_close(). */
KVSCOPE_API int kv_open(const char *address, kv_instrument **out);
KVSCOPE_API int kv_open_with(const char *address, const kv_open_options *options,
                             kv_instrument **out);

/* Leaves the instrument out of roll mode, releases the lock and frees the
 * handle. Null is ignored. */
KVSCOPE_API void kv_close(kv_instrument *instrument);

/* While this handle holds the instrument, a program that finds it busy is
 * told this program's name and process id, and with `reach` ("tcp:HOST:PORT",
 * a server's own address) how to use the instrument through it; null or ""
 * says no more. KV_OK also for an instrument without a lock (tcp:);
 * KV_ERR_ARGUMENT for a null handle. */
KVSCOPE_API int kv_lock_reach(kv_instrument *instrument, const char *reach);

/* The USB instruments present, as addresses separated by '\n' and ended by
 * NUL ("usb:0\nusb:2"; "" when there are none). KV_ERR_BUFFER when `size`
 * is too small; `needed` (may be null) receives the size including the NUL. */
KVSCOPE_API int kv_list(char *buffer, size_t size, size_t *needed);

/* The instruments `kvscope serve` announces over DNS-SD (mDNS) on this
 * host's networks, as the addresses kv_open() takes ("tcp:10.0.0.7:5025",
 * "tcp:[fe80::1]:5025"), each once, sorted, separated by '\n' and ended by
 * NUL ("" when none is found). Browses through the system's mDNS service
 * (avahi-daemon) for up to `browse_s` seconds (0 for the default of 3, at
 * most 60), ending sooner once the service has answered. Every call browses
 * anew. KV_ERR_BUFFER when `size` is too small; `needed` (may be null)
 * receives the size including the NUL. KV_ERR_ARGUMENT for a browse time
 * outside 0..60; KV_ERR_UNSUPPORTED when no mDNS service runs or the build
 * cannot browse (Linux builds with avahi-client only), the reason in
 * kv_last_error(NULL). USB instruments are listed by kv_list(). */
KVSCOPE_API int kv_list_network(double browse_s, char *buffer, size_t size, size_t *needed);

typedef struct kv_info {
  uint32_t size;            /* sizeof(kv_info) */
  char address[96];         /* as opened, normalised: "usb:0", "lan:127.0.0.1:5000/0" */
  char link[8];             /* "usb", "lan" or "tcp" */
  char serial[32];          /* serial number, "" where the link cannot tell */
  uint32_t fpga_version;
  uint32_t hardware_version;
  uint32_t usb_module_version; /* 0 off USB */
} kv_info;

KVSCOPE_API int kv_get_info(kv_instrument *instrument, kv_info *out);

/* ---- Settings ---------------------------------------------------------- */

typedef enum kv_edge { KV_EDGE_RISING = 0, KV_EDGE_FALLING = 1 } kv_edge;
typedef enum kv_sweep {
  KV_SWEEP_AUTO = 0,  /* force the trigger after trigger_timeout_s */
  KV_SWEEP_NORMAL = 1 /* wait for a trigger until kv_force() or kv_abort() */
} kv_sweep;

typedef struct kv_channel_settings {
  int32_t enabled;      /* nonzero: on */
  double volts_per_div; /* the layer picks the nearest step */
  double offset_v;      /* vertical offset: the volts shown at the screen's centre line is -offset_v */
} kv_channel_settings;

typedef struct kv_settings {
  uint32_t size;                            /* sizeof(kv_settings) */
  kv_channel_settings channel[KV_CHANNELS];
  double sample_rate_hz;    /* the time base as a sample rate; 0: use seconds_per_div */
  double seconds_per_div;   /* the time base as time per division (when sample_rate_hz is 0) */
  uint32_t record_length;   /* samples per channel, delivered exactly */
  int32_t trigger_source;   /* channel 0..3 */
  int32_t trigger_edge;     /* kv_edge */
  double trigger_level_v;   /* in volts of the trigger channel */
  double trigger_position;  /* percent of the record before the trigger, 0..100 */
  int32_t sweep;            /* kv_sweep */
  double trigger_timeout_s; /* auto sweep: seconds before the trigger is forced */
  int32_t peak_detect;      /* nonzero: peak detection at the slow time bases */
  uint32_t averages;        /* records averaged into each kv_capture (0 or 1: none; at most 1024;
                               not with peak_detect, whose extremes have no mean) */
  double probe[KV_CHANNELS]; /* each channel's probe attenuation (0: 1; 0.001 to 10000): volts_per_div,
                                offset_v and trigger_level_v are at the probe tip */
} kv_settings;

/* Fills `settings` with the defaults (all channels on at 1 V/div, offset 0,
 * 10 us/div, 10000 samples (at 100 MSa/s), rising edge on channel 0 at 0 V, 50 %, auto
 * sweep after 2 s, no peak detect, no averaging, probes x1). */
KVSCOPE_API void kv_settings_init(kv_settings *settings);

/* Validates `wanted`, picks the nearest step the instrument has for volts
 * per division, the time base, trigger level and position, and sends the
 * settings to the instrument. A time base given as seconds_per_div picks the
 * sample rate and the record length together: of the lengths by which 10
 * divisions are exactly the time asked, the one nearest record_length; when
 * no length does it exactly, the one nearest the time asked (chosen says
 * which). `chosen` (may be null) receives what was
 * picked: volts per division and sample rate of the chosen steps, both time
 * base fields filled. KV_ERR_RANGE names the field in kv_last_error() when a
 * value lies outside what the instrument can do (an offset or level off the
 * screen, a record longer than the sample memory). */
KVSCOPE_API int kv_set_settings(kv_instrument *instrument, const kv_settings *wanted,
                                kv_settings *chosen);

/* The settings in force, as kv_set_settings chose them. */
KVSCOPE_API int kv_get_settings(kv_instrument *instrument, kv_settings *out);

/* The steps the instrument has, ascending: volts per division (9 values) and
 * the distinct sample rates of its time-base steps (several steps share the
 * fastest rate). `count` receives how many exist, on KV_ERR_BUFFER too, when
 * `capacity` is smaller. */
KVSCOPE_API int kv_volts_per_div_steps(kv_instrument *instrument, double *values,
                                       size_t capacity, size_t *count);
KVSCOPE_API int kv_sample_rate_steps(kv_instrument *instrument, double *values,
                                     size_t capacity, size_t *count);

/* ---- Autoset ----------------------------------------------------------- */

typedef struct kv_autoset_result {
  uint32_t size;          /* sizeof(kv_autoset_result) */
  uint32_t channel_mask;  /* channels where a signal was found: the ones now on */
  int32_t trigger_source; /* the channel triggered on: the first with a periodic signal */
  double frequency_hz;    /* of the trigger channel's signal; NaN when none is periodic */
  uint32_t captures;      /* captures autoset took */
} kv_autoset_result;

/* From any settings, finds the signals present and sets the instrument for
 * them: the channels with a signal on, each at the volts per division that
 * shows it over 4 to 8 divisions (the most divisions up to 8 where the steps
 * allow no 4), centred by its offset; the trigger on the first channel with
 * a periodic signal, rising, at its middle level; a time per division that
 * shows 2 to 5 of its periods. Probe factors, record length (as the length
 * wished for), sweep and averaging are kept. `chosen` (may be null)
 * receives the settings set, `result` (may be null) what was found.
 * KV_ERR_NO_SIGNAL when no input carries a signal (the settings are then
 * those in force before). Takes several captures, the slowest time bases
 * only when no faster one shows two periods. */
KVSCOPE_API int kv_autoset(kv_instrument *instrument, kv_settings *chosen, kv_autoset_result *result);

/* ---- Records ----------------------------------------------------------- */

typedef struct kv_record kv_record;

typedef struct kv_record_info {
  uint32_t size;              /* sizeof(kv_record_info) */
  uint64_t length;            /* samples per channel */
  uint32_t channel_mask;      /* bit c: channel c was on and is in the record */
  double sample_rate_hz;      /* samples per second per channel as delivered */
  double seconds_per_div;
  double volts_per_div[KV_CHANNELS];
  double offset_v[KV_CHANNELS];
  double trigger_index;       /* index of time 0: t[i] = (i - trigger_index) / sample_rate_hz */
  double trigger_level_v;
  int32_t trigger_source;
  int32_t trigger_edge;
  int32_t forced;             /* nonzero: no trigger came; the record was forced */
  int32_t streamed;           /* 0 triggered record, 1 roll, 2 scan (time 0 is the first sample) */
  uint32_t over_range_mask;   /* bit c: channel c has samples at the converter's ends */
  uint32_t attempts;          /* readouts it took */
  double code_volts;          /* volts of one code step of the first channel in the record; channel
                                 c's own is volts_per_div[c] / codes_per_div */
  double midscale_code;       /* code of 0 V at offset 0 */
  double codes_per_div;
  uint32_t averages;          /* records averaged into this one: 1 for a single capture */
  uint32_t squared_mask;      /* bit c: channel c holds volts squared (V², a product of channels) */
  double probe[KV_CHANNELS];  /* each channel's probe attenuation (1, 10, 100...): volts_per_div,
                                 offset_v, trigger_level_v and every volt read are at the probe tip */
} kv_record_info;

/* One record: kv_capture() runs the whole sequence (configure, start, wait
 * for the trigger or force it after the time-out in auto sweep, read out,
 * check that the instrument still holds the settings) and returns exactly
 * record_length samples per channel, read again where a readout lost data.
 * With settings.averages N above 1 the record is the mean of N triggered
 * records, sample by sample (info.averages is N): kv_record_volts gives the
 * mean's volts, kv_record_codes the mean rounded to codes, and files hold it
 * at that code resolution; forced and over range when any record was. */
KVSCOPE_API int kv_capture(kv_instrument *instrument, kv_record **out);

/* Asks a waiting kv_capture() on another thread to force the trigger now. */
KVSCOPE_API int kv_force(kv_instrument *instrument);
/* Ends a waiting kv_capture() (KV_ERR_ABORTED) or a running kv_stream()
 * (cleanly, KV_OK) on another thread: every one called before it, those
 * still waiting for another call on the handle to finish included. A call
 * made after it is not touched. Safe from a signal handler. */
KVSCOPE_API int kv_abort(kv_instrument *instrument);

/* A record made from the caller's codes (e.g. to save data captured
 * elsewhere): `info` describes it (length, channel_mask, scales); codes[c]
 * holds info->length values for each channel in channel_mask. */
KVSCOPE_API int kv_record_create(const kv_record_info *info,
                                 const uint16_t *const codes[KV_CHANNELS], kv_record **out);

KVSCOPE_API void kv_record_free(kv_record *record);
KVSCOPE_API int kv_record_info_get(const kv_record *record, kv_record_info *out);

/* Copies `count` samples of channel `channel` from sample `first` on: volts
 * as float or double, the converter's codes (0..255), or the time axis in
 * seconds. Codes are 0..255 (255 and 0 are the converter's ends); interpolated
 * records keep that range. KV_ERR_RANGE when the range passes the record's end or the
 * channel is not in the record. */
KVSCOPE_API int kv_record_volts(const kv_record *record, int channel, uint64_t first,
                                uint64_t count, float *out);
KVSCOPE_API int kv_record_volts_f64(const kv_record *record, int channel, uint64_t first,
                                    uint64_t count, double *out);
KVSCOPE_API int kv_record_codes(const kv_record *record, int channel, uint64_t first,
                                uint64_t count, uint16_t *out);
KVSCOPE_API int kv_record_time(const kv_record *record, uint64_t first, uint64_t count,
                               double *out);

/* ---- Measurements ------------------------------------------------------ */

typedef struct kv_measurements {
  uint32_t size; /* sizeof(kv_measurements) */
  double vmin, vmax, vpp, mean, rms;
  /* NaN when not measurable (fewer than two rising crossings of the middle level). */
  double frequency_hz, period_s, rise_time_s, duty_cycle;
  int32_t over_range; /* nonzero: the channel hit the converter's ends; levels are not the signal's */
} kv_measurements;

KVSCOPE_API int kv_measure(const kv_record *record, int channel, kv_measurements *out);

/* Statistics of each measurement over many records: kv_stats_add measures
 * one channel of each record added. Measurements that are NaN (a signal
 * with no period) are not counted, so counts may differ. */
typedef struct kv_statistic {
  uint64_t count;
  double mean, min, max;
  double std; /* sample standard deviation; 0 for a count of 1 */
} kv_statistic;

typedef struct kv_measurement_stats {
  uint32_t size; /* sizeof(kv_measurement_stats) */
  kv_statistic vmin, vmax, vpp, mean, rms;
  kv_statistic frequency_hz, period_s, rise_time_s, duty_cycle;
  uint64_t records; /* records added since the last reset */
} kv_measurement_stats;

typedef struct kv_stats kv_stats;

/* A new, empty set of statistics of `channel` (0..3). */
KVSCOPE_API int kv_stats_create(int channel, kv_stats **out);

/* Measures the channel of `record` and adds each measurement. A record
 * whose settings differ from the previous one's (scales, offsets, probe,
 * sample rate, length, trigger, averaging) starts the statistics again
 * first: figures of other settings do not mix. KV_ERR_RANGE when the
 * channel is not in the record; the statistics are unchanged on failure. */
KVSCOPE_API int kv_stats_add(kv_stats *stats, const kv_record *record);

KVSCOPE_API int kv_stats_get(const kv_stats *stats, kv_measurement_stats *out);
/* Empties the statistics; null is ignored. */
KVSCOPE_API void kv_stats_reset(kv_stats *stats);
/* Null is ignored. */
KVSCOPE_API void kv_stats_free(kv_stats *stats);

/* ---- Spectrum ---------------------------------------------------------- */

typedef enum kv_window {
  KV_WINDOW_RECTANGULAR = 0,
  KV_WINDOW_HANN = 1,
  KV_WINDOW_HAMMING = 2,
  KV_WINDOW_BLACKMAN_HARRIS = 3, /* 4-term, -92 dB side lobes */
  KV_WINDOW_FLATTOP = 4          /* levels true within 0.1 dB between bins */
} kv_window;

typedef enum kv_level_unit {
  KV_LEVEL_VRMS = 0,  /* rms volts of each bin (V² rms for a V² channel) */
  KV_LEVEL_DBV = 1,   /* dB relative to 1 Vrms */
  KV_LEVEL_DBM_50 = 2 /* dB relative to 1 mW into 50 ohms */
} kv_level_unit;

/* The window named "rectangular" (or "rect", "none"), "hann", "hamming",
 * "blackman-harris" (or "blackmanharris") or "flattop" (or "flat-top"), any
 * case; KV_ERR_ARGUMENT for others. kv_window_name gives the first of those
 * names, "" for an unknown value. */
KVSCOPE_API int kv_window_from_name(const char *name, int *window);
KVSCOPE_API const char *kv_window_name(int window);

/* The level unit named "vrms", "dbv" or "dbm" (dBm into 50 ohms), any case. */
KVSCOPE_API int kv_level_unit_from_name(const char *name, int *unit);

typedef struct kv_spectrum kv_spectrum;

typedef struct kv_spectrum_info {
  uint32_t size;          /* sizeof(kv_spectrum_info) */
  uint64_t bins;          /* levels from 0 Hz to half the sample rate, bin_hz apart */
  double bin_hz;          /* sample rate / samples */
  uint64_t samples;       /* samples per transform: the record's length, or the longest length
                             below it whose factors are 2, 3 and 5 only (the first samples) */
  int32_t window;         /* kv_window */
  uint32_t averages;      /* spectra averaged into this one */
  int32_t squared;        /* nonzero: the channel was V² and levels are in V² rms */
  double noise_bandwidth; /* the window's equivalent noise bandwidth, in bins */
} kv_spectrum_info;

/* The spectrum of `channel` of `record` through `window`: one-sided, in
 * power per bin (so a sine reads its rms volts at its bin), by a real FFT of
 * the record's volts (KissFFT). On KV_OK *out holds a spectrum for
 * kv_spectrum_free(). KV_ERR_RANGE when the channel is not in the record or
 * it has fewer than 16 samples; KV_ERR_ARGUMENT for an unknown window. */
KVSCOPE_API int kv_spectrum_compute(const kv_record *record, int channel, int window,
                                    kv_spectrum **out);

/* Averages the spectrum of `channel` of `record` into `spectrum` (power
 * average: the mean of the bins' powers over every spectrum added), with
 * the same window. KV_ERR_ARGUMENT when the record's sample rate or length
 * differ from the first one's; the spectrum is unchanged on failure. */
KVSCOPE_API int kv_spectrum_accumulate(kv_spectrum *spectrum, const kv_record *record, int channel);

KVSCOPE_API int kv_spectrum_info_get(const kv_spectrum *spectrum, kv_spectrum_info *out);

/* Copies `count` levels from bin `first` on in `unit` (kv_level_unit); dB
 * levels of empty bins read -300. KV_ERR_RANGE when the range passes the
 * last bin, KV_ERR_ARGUMENT for an unknown unit. */
KVSCOPE_API int kv_spectrum_levels(const kv_spectrum *spectrum, int unit, uint64_t first,
                                   uint64_t count, double *out);

/* The frequencies in hertz of `count` bins from `first` on. */
KVSCOPE_API int kv_spectrum_frequencies(const kv_spectrum *spectrum, uint64_t first,
                                        uint64_t count, double *out);

typedef struct kv_peak {
  double frequency_hz; /* the bin's frequency */
  double level;        /* in the unit asked */
} kv_peak;

/* The highest peaks (bins above both neighbours, 0 Hz left out), highest
 * first: at most `capacity` of them into `out`; `count` receives how many
 * were written. */
KVSCOPE_API int kv_spectrum_peaks(const kv_spectrum *spectrum, int unit, kv_peak *out,
                                  size_t capacity, size_t *count);

/* Null is ignored. */
KVSCOPE_API void kv_spectrum_free(kv_spectrum *spectrum);

/* ---- Math channels ----------------------------------------------------- */

typedef enum kv_math_op {
  KV_MATH_ADD = 0,      /* A + B */
  KV_MATH_SUBTRACT = 1, /* A - B */
  KV_MATH_MULTIPLY = 2, /* A x B, in V² */
  KV_MATH_NEGATE = 3,   /* -A */
  KV_MATH_SCALE = 4     /* gain x A + offset_v */
} kv_math_op;

typedef struct kv_math {
  uint32_t size;   /* sizeof(kv_math) */
  int32_t op;      /* kv_math_op */
  int32_t a, b;    /* source channels (b only for ADD, SUBTRACT, MULTIPLY) */
  double gain;     /* SCALE: the factor (default 1) */
  double offset_v; /* SCALE: volts added (default 0) */
} kv_math;

/* Fills `math` with A + B of channels 0 and 1, gain 1, offset 0 (size set). */
KVSCOPE_API void kv_math_init(kv_math *math);

/* The operator named "add" or "+", "subtract" or "-", "multiply" or "*",
 * "negate" or "neg", "scale", any case. */
KVSCOPE_API int kv_math_op_from_name(const char *name, int *op);

/* A new record of one channel, channel 0, holding `math` of `record`'s
 * channels, sample by sample, on the same time axis and trigger. Its
 * channel is in V, or V² for MULTIPLY (squared_mask bit 0); volts_per_div
 * gives a scale that shows it (the sources' for a sum or difference, their
 * product for a product); over_range_mask is set when a source was over
 * range. Files of it hold it at the converter's resolution of that scale.
 * KV_ERR_RANGE when a source channel is not in the record, KV_ERR_ARGUMENT
 * for an unknown op, or a gain or offset that is not finite. */
KVSCOPE_API int kv_record_math(const kv_record *record, const kv_math *math, kv_record **out);

/* ---- Files ------------------------------------------------------------- */

/* Columns are named alike in every format: time_s, then CH1_V.. in volts or
 * CH1_code.. with KV_SAVE_RAW. Metadata keys name their unit and hold plain
 * numbers (sample_rate_hz, time_per_div_s, CH1_volts_per_div_V, CH1_offset_V,
 * CH1_zero_code, codes_per_div, samples_per_channel, trigger_level_V,
 * trigger_index; text for acquisition record|roll|scan, channels,
 * trigger_source, trigger_edge). A stream's samples_per_channel and every
 * file's over_range come at its end. */
typedef enum kv_format {
  KV_FORMAT_CSV = 0,  /* the column line, then '#' lines "# key: value", then rows */
  KV_FORMAT_NPY = 1,  /* one structured array: time_s float64, one float32 (uint8 raw) field per channel */
  KV_FORMAT_WAV = 2,  /* 8-bit PCM, one WAV channel per scope channel, at the sample rate */
  KV_FORMAT_JSON = 3, /* {"metadata":{...},"columns":[...],"samples":[[t,v..],..],
                         "samples_per_channel":N,"over_range":["CH1",..]} */
  KV_FORMAT_SR = 4    /* sigrok session file, analog channels CH1.. in volts */
} kv_format;

typedef enum kv_save_flags { KV_SAVE_RAW = 1 /* codes instead of volts */ } kv_save_flags;

/* The format named "csv", "npy", "wav", "json" or "sr" (or a file name's
 * extension); KV_ERR_ARGUMENT for others. */
KVSCOPE_API int kv_format_from_name(const char *name, int *format);

/* Writes the record to `path` under a temporary name created exclusively in
 * the same folder, synced and renamed: a failed write never replaces a good
 * file and never follows a planted link. KV_ERR_IO with the system's reason. */
KVSCOPE_API int kv_record_save(const kv_record *record, const char *path, int format,
                               uint32_t flags);

/* Reads a record saved by kv_record_save or a kv_writer back: CSV, JSON,
 * npy or sigrok session (.sr), told by the file's contents. CSV and JSON
 * carry the settings: the record has the same codes, volts, time axis and
 * settings. npy and .sr carry volts and time only: the record has those
 * volts, and scales inferred from them (one code step); codes (KV_SAVE_RAW)
 * read back only from CSV and JSON, and an npy or .sr of codes, which carries
 * no scales, is KV_ERR_DATA rather than volts guessed. On KV_OK *out holds
 * a record for kv_record_free(). KV_ERR_IO when the file cannot be read (the
 * system's reason), KV_ERR_DATA for a file that is not a saved record, with
 * the line and reason ("capture.csv: line 12: 'x' is not a number") or the
 * binary header's fault in kv_last_error(NULL). */
KVSCOPE_API int kv_record_load(const char *path, kv_record **out);

/* A file written as a stream arrives (roll and scan). */
typedef struct kv_writer kv_writer;
KVSCOPE_API int kv_writer_open(const char *path, int format, uint32_t flags,
                               const kv_record_info *info, kv_writer **out);

/* Where a writer opened by kv_writer_open_callback puts its bytes: called
 * with `size` (> 0) bytes at `data`, valid only during the call. Returns 0
 * when all were taken, nonzero when they could not be (the reader is gone,
 * the destination failed). */
typedef int (*kv_write_fn)(void *user, const void *data, size_t size);

/* A stream written to the caller's callback instead of a file: a pipe, a
 * socket, memory. A callback rather than a FILE* or descriptor because those
 * cannot pass between a DLL and a program built on different C runtimes.
 * The bytes are those kv_writer_open writes to a file for the same appends.
 * Only the formats written front to back are possible: KV_FORMAT_CSV and
 * KV_FORMAT_JSON; the others rewrite their header at the end and need a file
 * (KV_ERR_UNSUPPORTED). `write(user, ...)` is called once by this call (the
 * header), by each kv_writer_append with samples once per 8192 rows or part
 * of it (whole rows; so a pipe reader gets every chunk as it is appended and
 * memory stays small) and once by kv_writer_commit (the format's end);
 * kv_writer_discard calls it no more. A nonzero return from `write`
 * fails that call with KV_ERR_IO (the detail in kv_last_error(NULL)), and
 * every later append or commit fails with KV_ERR_IO without calling `write`
 * again. KV_ERR_ARGUMENT for a null `write`, `info` or `out`, an unknown
 * format or record info without channels, sample rate or scale. */
KVSCOPE_API int kv_writer_open_callback(int format, uint32_t flags, const kv_record_info *info,
                                        kv_write_fn write, void *user, kv_writer **out);
/* Appends `count` samples per channel; codes[c] may be null for channels
 * not in info->channel_mask. */
KVSCOPE_API int kv_writer_append(kv_writer *writer, const uint16_t *const codes[KV_CHANNELS],
                                 size_t count);
/* Finishes and renames the file into place (KV_OK), or hands a callback
 * writer's end to its callback, then frees the writer (on failure too). */
KVSCOPE_API int kv_writer_commit(kv_writer *writer);
/* Drops the file (a callback writer: calls nothing more) and frees the writer. Null is ignored. */
KVSCOPE_API void kv_writer_discard(kv_writer *writer);

/* ---- Streaming (roll and scan) ----------------------------------------- */

typedef enum kv_stream_kind { KV_STREAM_ROLL = 1, KV_STREAM_SCAN = 2 } kv_stream_kind;

typedef struct kv_chunk {
  uint64_t first;                          /* index of the chunk's first sample in the stream */
  size_t count;                            /* samples per channel in this chunk */
  const uint16_t *codes[KV_CHANNELS];      /* null for channels that are off */
  const float *volts[KV_CHANNELS];         /* null for channels that are off */
  uint64_t gaps;                           /* chunks lost so far */
} kv_chunk;

/* Returns 0 to go on, nonzero to stop the stream (kv_stream then returns
 * KV_ERR_ABORTED). A callback must not call into the same handle. */
typedef int (*kv_chunk_fn)(void *user, const kv_chunk *chunk);

typedef struct kv_stream_stats {
  uint32_t size;     /* sizeof(kv_stream_stats) */
  uint64_t samples;  /* per channel, delivered */
  uint64_t gaps;     /* chunk reads that failed: one chunk lost each */
} kv_stream_stats;

/* Streams `samples` per channel with the current settings, handing every
 * chunk to `fn` as it arrives, until all arrived, kv_abort(), or a failure.
 * `info` (may be null) receives the stream's metadata before the first
 * chunk is read, so a writer can be opened. A roll leaves roll mode on
 * every path. `stats` (may be null) is filled on every return. */
KVSCOPE_API int kv_stream(kv_instrument *instrument, int kind, uint64_t samples,
                          kv_chunk_fn fn, void *user, kv_record_info *info,
                          kv_stream_stats *stats);

/* ---- State ------------------------------------------------------------- */

typedef enum kv_state {
  KV_STATE_IDLE = 0,
  KV_STATE_WAITING = 1,   /* armed, waiting for the trigger */
  KV_STATE_COMPLETE = 2,  /* a record is complete */
  KV_STATE_ROLL = 3       /* in roll mode */
} kv_state;

/* The instrument's state, asked of the instrument; KV_ERR_GONE when it does not answer. */
KVSCOPE_API int kv_get_state(kv_instrument *instrument, int *state);

/* ---- Signal generator -------------------------------------------------- */

typedef enum kv_dds_waveform {
  KV_DDS_SINE = 0,
  KV_DDS_SQUARE = 1,
  KV_DDS_TRIANGLE = 2,
  KV_DDS_SAWTOOTH = 3
} kv_dds_waveform;

/* Plays `shape` at `frequency_hz` (1 Hz to 100 MHz) with `amplitude_v` peak
 * volts (0 to 2.5) and switches the output on. `played_hz` (may be null)
 * receives the frequency the generator really plays. */
KVSCOPE_API int kv_dds_shape(kv_instrument *instrument, int shape, double frequency_hz,
                             double amplitude_v, double *played_hz);

/* Plays a table of `count` DAC codes (0..4095, 1 to 4096 points) as one
 * period at `frequency_hz`. */
KVSCOPE_API int kv_dds_table(kv_instrument *instrument, const uint16_t *codes, size_t count,
                             double frequency_hz, double *played_hz);

/* Reads a table file: column `column` (from 1) of a CSV, one point per
 * line; a first line that is not a number is a header, any other line must
 * hold a DAC code 0..4095. Reads no more than 4096 points need. On failure
 * `why` (why_size bytes, may be null) receives the reason: the line, or
 * what the system said of the file. KV_ERR_IO, KV_ERR_ARGUMENT (not a
 * number), KV_ERR_RANGE (a code out of range, more than `capacity` points). */
KVSCOPE_API int kv_dds_load_table(const char *path, unsigned column, uint16_t *codes,
                                  size_t capacity, size_t *count, char *why, size_t why_size);

KVSCOPE_API int kv_dds_output(kv_instrument *instrument, int on);

/* ---- Flash and calibration (USB only) ---------------------------------- */

#define KV_FLASH_SIZE 524288u
#define KV_CALIBRATION_VALUES 72u

typedef enum kv_flash_phase {
  KV_PHASE_WRITE = 1,
  KV_PHASE_READ = 2,
  KV_PHASE_VERIFY = 3
} kv_flash_phase;

/* Called as a flash job moves: the phase and the seconds it has taken so far
 * (the exports report no pieces done). */
typedef void (*kv_progress_fn)(void *user, int phase, double seconds);

/* Reads the whole 512 KiB flash into `image` (KV_FLASH_SIZE bytes). */
KVSCOPE_API int kv_flash_read(kv_instrument *instrument, uint8_t *image, kv_progress_fn fn,
                              void *user);
/* Writes `size` bytes (1..KV_FLASH_SIZE; a shorter image is zero-filled),
 * reads the flash back and compares. KV_ERR_DATA names the first differing
 * piece and how many differ; a write that failed half-way says how much of
 * the flash is new and how to recover. */
KVSCOPE_API int kv_flash_write(kv_instrument *instrument, const uint8_t *image, size_t size,
                               kv_progress_fn fn, void *user);
/* Reads the flash and compares it with `image` (zero-filled as kv_flash_write
 * does); `differing` (may be null) receives the number of 64-byte pieces that
 * differ, on KV_OK (0) and on KV_ERR_DATA. */
KVSCOPE_API int kv_flash_verify(kv_instrument *instrument, const uint8_t *image, size_t size,
                                uint32_t *differing, kv_progress_fn fn, void *user);

/* The calibration table: KV_CALIBRATION_VALUES 16-bit values. */
KVSCOPE_API int kv_calibration_read(kv_instrument *instrument, uint16_t *values);
KVSCOPE_API int kv_calibration_write(kv_instrument *instrument, const uint16_t *values);
/* Reads the table and writes it to `path` (a text file kv_calibration_restore reads). */
KVSCOPE_API int kv_calibration_backup(kv_instrument *instrument, const char *path);
/* Writes the table of a backup file, then reads it back and compares. The
 * file is checked whole before anything is written: KV_ERR_ARGUMENT naming
 * the line for a line that is not "CHn step s: ZERO FULL", a missing line or
 * one cut short (no line end), a file that is not a regular file or is over
 * 64 KiB (refused by its size, unread); KV_ERR_IO when it cannot be read;
 * KV_ERR_DATA when the table read back differs. */
KVSCOPE_API int kv_calibration_restore(kv_instrument *instrument, const char *path);

#ifdef __cplusplus
}
#endif

#endif
