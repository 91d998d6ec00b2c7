"""ctypes bindings of the parts of libkvscope's C API the served-instrument
tests use: open, settings, capture, volts and codes of a record."""
import ctypes
import os

CHANNELS = 4


class ChannelSettings(ctypes.Structure):
    _fields_ = [("enabled", ctypes.c_int32), ("volts_per_div", ctypes.c_double),
                ("offset_v", ctypes.c_double)]


class Settings(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("channel", ChannelSettings * CHANNELS),
                ("sample_rate_hz", ctypes.c_double), ("seconds_per_div", ctypes.c_double),
                ("record_length", ctypes.c_uint32), ("trigger_source", ctypes.c_int32),
                ("trigger_edge", ctypes.c_int32), ("trigger_level_v", ctypes.c_double),
                ("trigger_position", ctypes.c_double), ("sweep", ctypes.c_int32),
                ("trigger_timeout_s", ctypes.c_double), ("peak_detect", ctypes.c_int32)]


class Library:
    def __init__(self, bin_dir):
        self.lib = ctypes.CDLL(os.path.join(bin_dir, "libkvscope.so"))
        self.lib.kv_last_error.restype = ctypes.c_char_p
        self.lib.kv_strerror.restype = ctypes.c_char_p
        self.lib.kv_record_volts.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint64,
                                             ctypes.c_uint64, ctypes.POINTER(ctypes.c_float)]
        self.lib.kv_record_codes.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint64,
                                             ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint16)]
        self.lib.kv_record_free.argtypes = [ctypes.c_void_p]
        self.lib.kv_close.argtypes = [ctypes.c_void_p]
        for name in ("kv_capture", "kv_set_settings", "kv_get_settings", "kv_last_error"):
            getattr(self.lib, name).argtypes = None

    def check(self, status, handle=None):
        if status != 0:
            detail = self.lib.kv_last_error(handle).decode()
            raise RuntimeError(f"{self.lib.kv_strerror(status).decode()}: {detail}")

    def open(self, address):
        handle = ctypes.c_void_p()
        self.check(self.lib.kv_open(address.encode(), ctypes.byref(handle)))
        return Instrument(self, handle)


class Instrument:
    def __init__(self, library, handle):
        self.library, self.lib, self.handle = library, library.lib, handle

    def close(self):
        self.lib.kv_close(self.handle)

    def settings(self):
        s = Settings()
        self.lib.kv_settings_init(ctypes.byref(s))
        return s

    def apply(self, wanted):
        chosen = Settings()
        chosen.size = ctypes.sizeof(Settings)
        self.library.check(self.lib.kv_set_settings(self.handle, ctypes.byref(wanted),
                                                    ctypes.byref(chosen)), self.handle)
        return chosen

    def capture(self, channels, length):
        """Volts and codes of `channels` (0-based) of one capture."""
        record = ctypes.c_void_p()
        self.library.check(self.lib.kv_capture(self.handle, ctypes.byref(record)), self.handle)
        try:
            volts, codes = {}, {}
            for c in channels:
                v = (ctypes.c_float * length)()
                k = (ctypes.c_uint16 * length)()
                self.library.check(self.lib.kv_record_volts(record, c, 0, length, v))
                self.library.check(self.lib.kv_record_codes(record, c, 0, length, k))
                volts[c], codes[c] = list(v), list(k)
            return volts, codes
        finally:
            self.lib.kv_record_free(record)
