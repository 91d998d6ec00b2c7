"""Loads libkvscope with ctypes and declares the exports of kvscope.h.

Where the library is looked for, in order:
  1. $KVSCOPE_LIB_DIR;
  2. beside the package, and the folders a build tree or an install prefix
     puts the library in relative to it (build/python/kvscope -> build/bin;
     python/kvscope in a source checkout -> build/bin; PREFIX/lib/python3/
     dist-packages/kvscope -> PREFIX/lib);
  3. the system's loader path (ldconfig, LD_LIBRARY_PATH).
"""

import ctypes
import functools
import glob
import os
import sys

from .errors import LibraryNotFound

CHANNELS = 4
DDS_TABLE_POINTS = 4096  # KV_DDS_TABLE_POINTS: a generator table holds 1 .. 4096 points
PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

if sys.platform == "win32":
    LIBRARY_PATTERNS = ("kvscope.dll", "libkvscope.dll")
    SYSTEM_NAMES = LIBRARY_PATTERNS
else:
    LIBRARY_PATTERNS = ("libkvscope.so.[0-9]*", "libkvscope.so")
    SYSTEM_NAMES = ("libkvscope.so.1", "libkvscope.so")

# Folders relative to the package where a build tree or install prefix keeps the library.
RELATIVE_DIRS = (
    ".",
    os.path.join("..", "..", "bin"),
    os.path.join("..", "..", "build", "bin"),
    os.path.join("..", "..", "build", "lib"),
    os.path.join("..", "..", ".."),
)

u8p = ctypes.POINTER(ctypes.c_uint8)
u16p = ctypes.POINTER(ctypes.c_uint16)
u32p = ctypes.POINTER(ctypes.c_uint32)
f32p = ctypes.POINTER(ctypes.c_float)
f64p = ctypes.POINTER(ctypes.c_double)
c_int, c_uint, c_u32, c_u64, c_dbl, c_size = (ctypes.c_int, ctypes.c_uint, ctypes.c_uint32,
                                              ctypes.c_uint64, ctypes.c_double, ctypes.c_size_t)
voidp, charp = ctypes.c_void_p, ctypes.c_char_p


class Versioned(ctypes.Structure):
    """A struct whose first field is its own size, set on construction."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.size = ctypes.sizeof(self)


class OpenOptions(Versioned):
    _fields_ = [("size", c_u32), ("lock_wait_s", c_dbl), ("lan_timeout_s", c_dbl),
                ("retries", c_u32), ("profile_path", charp)]


class InfoStruct(Versioned):
    _fields_ = [("size", c_u32), ("address", ctypes.c_char * 96), ("link", ctypes.c_char * 8),
                ("serial", ctypes.c_char * 32), ("fpga_version", c_u32),
                ("hardware_version", c_u32), ("usb_module_version", c_u32)]


class ChannelSettings(ctypes.Structure):
    _fields_ = [("enabled", ctypes.c_int32), ("volts_per_div", c_dbl), ("offset_v", c_dbl)]


class SettingsStruct(Versioned):
    _fields_ = [("size", c_u32), ("channel", ChannelSettings * CHANNELS),
                ("sample_rate_hz", c_dbl), ("seconds_per_div", c_dbl),
                ("record_length", c_u32), ("trigger_source", ctypes.c_int32),
                ("trigger_edge", ctypes.c_int32), ("trigger_level_v", c_dbl),
                ("trigger_position", c_dbl), ("sweep", ctypes.c_int32),
                ("trigger_timeout_s", c_dbl), ("peak_detect", ctypes.c_int32),
                ("averages", c_u32), ("probe", c_dbl * CHANNELS)]


class RecordInfoStruct(Versioned):
    _fields_ = [("size", c_u32), ("length", c_u64), ("channel_mask", c_u32),
                ("sample_rate_hz", c_dbl), ("seconds_per_div", c_dbl),
                ("volts_per_div", c_dbl * CHANNELS), ("offset_v", c_dbl * CHANNELS),
                ("trigger_index", c_dbl), ("trigger_level_v", c_dbl),
                ("trigger_source", ctypes.c_int32), ("trigger_edge", ctypes.c_int32),
                ("forced", ctypes.c_int32), ("streamed", ctypes.c_int32),
                ("over_range_mask", c_u32), ("attempts", c_u32), ("code_volts", c_dbl),
                ("midscale_code", c_dbl), ("codes_per_div", c_dbl), ("averages", c_u32),
                ("squared_mask", c_u32), ("probe", c_dbl * CHANNELS)]


class MeasurementsStruct(Versioned):
    _fields_ = [("size", c_u32), ("vmin", c_dbl), ("vmax", c_dbl), ("vpp", c_dbl),
                ("mean", c_dbl), ("rms", c_dbl), ("frequency_hz", c_dbl), ("period_s", c_dbl),
                ("rise_time_s", c_dbl), ("duty_cycle", c_dbl), ("over_range", ctypes.c_int32)]


class StatisticStruct(ctypes.Structure):
    _fields_ = [("count", c_u64), ("mean", c_dbl), ("min", c_dbl), ("max", c_dbl), ("std", c_dbl)]


MEASURED = ("vmin", "vmax", "vpp", "mean", "rms", "frequency_hz", "period_s", "rise_time_s",
            "duty_cycle")


class MeasurementStatsStruct(Versioned):
    _fields_ = [("size", c_u32)] + [(name, StatisticStruct) for name in MEASURED] + \
        [("records", c_u64)]


class SpectrumInfoStruct(Versioned):
    _fields_ = [("size", c_u32), ("bins", c_u64), ("bin_hz", c_dbl), ("samples", c_u64),
                ("window", ctypes.c_int32), ("averages", c_u32), ("squared", ctypes.c_int32),
                ("noise_bandwidth", c_dbl)]


class PeakStruct(ctypes.Structure):
    _fields_ = [("frequency_hz", c_dbl), ("level", c_dbl)]


class MathStruct(Versioned):
    _fields_ = [("size", c_u32), ("op", ctypes.c_int32), ("a", ctypes.c_int32),
                ("b", ctypes.c_int32), ("gain", c_dbl), ("offset_v", c_dbl)]


class AutosetResultStruct(Versioned):
    _fields_ = [("size", c_u32), ("channel_mask", c_u32), ("trigger_source", ctypes.c_int32),
                ("frequency_hz", c_dbl), ("captures", c_u32)]


class ChunkStruct(ctypes.Structure):
    _fields_ = [("first", c_u64), ("count", c_size), ("codes", u16p * CHANNELS),
                ("volts", f32p * CHANNELS), ("gaps", c_u64)]


class StreamStatsStruct(Versioned):
    _fields_ = [("size", c_u32), ("samples", c_u64), ("gaps", c_u64)]


CHUNK_FN = ctypes.CFUNCTYPE(c_int, voidp, ctypes.POINTER(ChunkStruct))
PROGRESS_FN = ctypes.CFUNCTYPE(None, voidp, c_int, c_dbl)
CODES_ARRAY = u16p * CHANNELS
HANDLE = voidp
RECORD = voidp
SPECTRUM = voidp
STATS = voidp

# Export, result type, argument types.
SIGNATURES = (
    ("kv_strerror", charp, [c_int]),
    ("kv_version", charp, []),
    ("kv_last_error", charp, [HANDLE]),
    ("kv_open_options_init", None, [ctypes.POINTER(OpenOptions)]),
    ("kv_open_with", c_int, [charp, ctypes.POINTER(OpenOptions), ctypes.POINTER(HANDLE)]),
    ("kv_close", None, [HANDLE]),
    ("kv_list", c_int, [charp, c_size, ctypes.POINTER(c_size)]),
    ("kv_list_network", c_int, [ctypes.c_double, charp, c_size, ctypes.POINTER(c_size)]),
    ("kv_get_info", c_int, [HANDLE, ctypes.POINTER(InfoStruct)]),
    ("kv_settings_init", None, [ctypes.POINTER(SettingsStruct)]),
    ("kv_set_settings", c_int, [HANDLE, ctypes.POINTER(SettingsStruct),
                                ctypes.POINTER(SettingsStruct)]),
    ("kv_get_settings", c_int, [HANDLE, ctypes.POINTER(SettingsStruct)]),
    ("kv_volts_per_div_steps", c_int, [HANDLE, f64p, c_size, ctypes.POINTER(c_size)]),
    ("kv_sample_rate_steps", c_int, [HANDLE, f64p, c_size, ctypes.POINTER(c_size)]),
    ("kv_capture", c_int, [HANDLE, ctypes.POINTER(RECORD)]),
    ("kv_force", c_int, [HANDLE]),
    ("kv_abort", c_int, [HANDLE]),
    ("kv_record_create", c_int, [ctypes.POINTER(RecordInfoStruct), CODES_ARRAY,
                                 ctypes.POINTER(RECORD)]),
    ("kv_record_free", None, [RECORD]),
    ("kv_record_info_get", c_int, [RECORD, ctypes.POINTER(RecordInfoStruct)]),
    ("kv_record_volts", c_int, [RECORD, c_int, c_u64, c_u64, f32p]),
    ("kv_record_volts_f64", c_int, [RECORD, c_int, c_u64, c_u64, f64p]),
    ("kv_record_codes", c_int, [RECORD, c_int, c_u64, c_u64, u16p]),
    ("kv_record_time", c_int, [RECORD, c_u64, c_u64, f64p]),
    ("kv_measure", c_int, [RECORD, c_int, ctypes.POINTER(MeasurementsStruct)]),
    ("kv_format_from_name", c_int, [charp, ctypes.POINTER(c_int)]),
    ("kv_record_save", c_int, [RECORD, charp, c_int, c_u32]),
    ("kv_stream", c_int, [HANDLE, c_int, c_u64, CHUNK_FN, voidp,
                          ctypes.POINTER(RecordInfoStruct), ctypes.POINTER(StreamStatsStruct)]),
    ("kv_get_state", c_int, [HANDLE, ctypes.POINTER(c_int)]),
    ("kv_dds_shape", c_int, [HANDLE, c_int, c_dbl, c_dbl, f64p]),
    ("kv_dds_table", c_int, [HANDLE, u16p, c_size, c_dbl, f64p]),
    ("kv_dds_load_table", c_int, [charp, c_uint, u16p, c_size, ctypes.POINTER(c_size), charp,
                                  c_size]),
    ("kv_dds_output", c_int, [HANDLE, c_int]),
    ("kv_flash_read", c_int, [HANDLE, u8p, PROGRESS_FN, voidp]),
    ("kv_flash_write", c_int, [HANDLE, u8p, c_size, PROGRESS_FN, voidp]),
    ("kv_flash_verify", c_int, [HANDLE, u8p, c_size, u32p, PROGRESS_FN, voidp]),
    ("kv_calibration_read", c_int, [HANDLE, u16p]),
    ("kv_calibration_write", c_int, [HANDLE, u16p]),
    ("kv_calibration_backup", c_int, [HANDLE, charp]),
    ("kv_calibration_restore", c_int, [HANDLE, charp]),
    ("kv_record_load", c_int, [charp, ctypes.POINTER(RECORD)]),
    ("kv_window_from_name", c_int, [charp, ctypes.POINTER(c_int)]),
    ("kv_window_name", charp, [c_int]),
    ("kv_level_unit_from_name", c_int, [charp, ctypes.POINTER(c_int)]),
    ("kv_spectrum_compute", c_int, [RECORD, c_int, c_int, ctypes.POINTER(SPECTRUM)]),
    ("kv_spectrum_accumulate", c_int, [SPECTRUM, RECORD, c_int]),
    ("kv_spectrum_info_get", c_int, [SPECTRUM, ctypes.POINTER(SpectrumInfoStruct)]),
    ("kv_spectrum_levels", c_int, [SPECTRUM, c_int, c_u64, c_u64, f64p]),
    ("kv_spectrum_frequencies", c_int, [SPECTRUM, c_u64, c_u64, f64p]),
    ("kv_spectrum_peaks", c_int, [SPECTRUM, c_int, ctypes.POINTER(PeakStruct), c_size,
                                  ctypes.POINTER(c_size)]),
    ("kv_spectrum_free", None, [SPECTRUM]),
    ("kv_math_init", None, [ctypes.POINTER(MathStruct)]),
    ("kv_math_op_from_name", c_int, [charp, ctypes.POINTER(c_int)]),
    ("kv_record_math", c_int, [RECORD, ctypes.POINTER(MathStruct), ctypes.POINTER(RECORD)]),
    ("kv_stats_create", c_int, [c_int, ctypes.POINTER(STATS)]),
    ("kv_stats_add", c_int, [STATS, RECORD]),
    ("kv_stats_get", c_int, [STATS, ctypes.POINTER(MeasurementStatsStruct)]),
    ("kv_stats_reset", None, [STATS]),
    ("kv_stats_free", None, [STATS]),
    ("kv_autoset", c_int, [HANDLE, ctypes.POINTER(SettingsStruct),
                           ctypes.POINTER(AutosetResultStruct)]),
)


def candidate_dirs():
    """The folders searched for the library, in order."""
    dirs = [os.environ["KVSCOPE_LIB_DIR"]] if os.environ.get("KVSCOPE_LIB_DIR") else []
    dirs += [os.path.normpath(os.path.join(PACKAGE_DIR, d)) for d in RELATIVE_DIRS]
    return dirs


def candidate_paths():
    """Library files found in the candidate folders, then the bare names the
    system loader resolves."""
    for folder in candidate_dirs():
        for pattern in LIBRARY_PATTERNS:
            yield from sorted(glob.glob(os.path.join(glob.escape(folder), pattern)))
    yield from SYSTEM_NAMES


def declare(library):
    for export, result, arguments in SIGNATURES:
        function = getattr(library, export)
        function.restype = result
        function.argtypes = arguments
    return library


def load():
    """The loaded libkvscope with its exports declared."""
    failed = []
    for path in candidate_paths():
        try:
            return declare(ctypes.CDLL(path))
        except (OSError, AttributeError) as error:
            failed.append(f"{path} ({error})")
    raise LibraryNotFound(
        "cannot load libkvscope: looked in " + ", ".join(candidate_dirs()) +
        " and on the system's loader path; " + "; ".join(failed) +
        ". Set KVSCOPE_LIB_DIR to the folder that holds the SDK's libraries.")


@functools.cache
def lib():
    """libkvscope, loaded on first use."""
    return load()


def loaded() -> bool:
    """Whether lib() has loaded the library (an object being collected at
    exit must not load it)."""
    return lib.cache_info().currsize > 0
