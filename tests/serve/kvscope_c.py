"""libkvscope's C API for the served-instrument tests, through the Python
package's own declarations (kvscope._clib): its structs, and the exports it
declares. `lib` is the same library without declarations, for the tests
that hand it raw or wrong arguments on purpose."""
import ctypes
import os

from kvscope import _clib


class Library:
    def __init__(self, bin_dir):
        # The libkvscope of the build under test, whatever else is installed.
        os.environ.setdefault("KVSCOPE_LIB_DIR", bin_dir)
        self.declared = _clib.lib()
        self.lib = ctypes.CDLL(self.declared._name)
        self.lib.kv_last_error.restype = ctypes.c_char_p
        self.lib.kv_strerror.restype = ctypes.c_char_p

    def check(self, status, handle=None):
        if status != 0:
            detail = self.declared.kv_last_error(handle).decode()
            raise RuntimeError(f"{self.declared.kv_strerror(status).decode()}: {detail}")

    def open(self, address):
        handle = _clib.HANDLE()
        self.check(self.declared.kv_open_with(address.encode(), None, ctypes.byref(handle)))
        return Instrument(self, handle)


class Instrument:
    def __init__(self, library, handle):
        self.library, self.declared, self.handle = library, library.declared, handle

    def close(self):
        self.declared.kv_close(self.handle)

    def settings(self):
        s = _clib.SettingsStruct()
        self.declared.kv_settings_init(ctypes.byref(s))
        return s

    def apply(self, wanted):
        chosen = _clib.SettingsStruct()
        self.library.check(self.declared.kv_set_settings(self.handle, ctypes.byref(wanted),
                                                         ctypes.byref(chosen)), self.handle)
        return chosen

    def capture(self, channels, length):
        """Volts and codes of `channels` (0-based) of one capture."""
        record = _clib.RECORD()
        self.library.check(self.declared.kv_capture(self.handle, ctypes.byref(record)), self.handle)
        try:
            volts, codes = {}, {}
            for c in channels:
                v = (ctypes.c_float * length)()
                k = (ctypes.c_uint16 * length)()
                self.library.check(self.declared.kv_record_volts(record, c, 0, length, v))
                self.library.check(self.declared.kv_record_codes(record, c, 0, length, k))
                volts[c], codes[c] = list(v), list(k)
            return volts, codes
        finally:
            self.declared.kv_record_free(record)
