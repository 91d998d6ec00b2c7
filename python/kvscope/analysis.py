"""The library's analysis in numpy: spectra of a record's channel, math
channels, statistics of measurements over many records, saved records read
back, and autoset."""

import ctypes
import dataclasses
import math as _math
from typing import Dict, List, Optional, Tuple

import numpy as np

from . import _clib
from ._call import check, real, text, whole
from .errors import ArgumentError

MATH_OPS = {"add": 0, "subtract": 1, "multiply": 2, "negate": 3, "scale": 4}
UNITS = {"vrms": 0, "dbv": 1, "dbm": 2}


def _code(export: str, what: str, name: str) -> int:
    code = ctypes.c_int()
    check(getattr(_clib.lib(), export)(text(what, name), ctypes.byref(code)))
    return code.value


def unit_code(unit: str) -> int:
    """The level unit "vrms", "dbv" or "dbm" (into 50 ohms), any case."""
    return _code("kv_level_unit_from_name", "unit", unit)


@dataclasses.dataclass(frozen=True)
class Peak:
    frequency_hz: float
    level: float


class Spectrum:
    """One-sided power spectrum of a channel: levels per bin in Vrms, dBV or
    dBm (into 50 ohms), averaged (in power) over every record added."""

    def __init__(self, record, channel: int, window: str = "hann"):
        self._pointer = None
        self.channel = channel
        window_code = _code("kv_window_from_name", "window", window)
        pointer = _clib.SPECTRUM()
        check(_clib.lib().kv_spectrum_compute(record.pointer(), channel - 1, window_code,
                                              ctypes.byref(pointer)))
        self._pointer = pointer.value

    def __del__(self):
        if getattr(self, "_pointer", None) and _clib.loaded():
            _clib.lib().kv_spectrum_free(self._pointer)
            self._pointer = None

    def _info(self) -> _clib.SpectrumInfoStruct:
        info = _clib.SpectrumInfoStruct()
        check(_clib.lib().kv_spectrum_info_get(self._pointer, ctypes.byref(info)))
        return info

    @property
    def bins(self) -> int:
        return self._info().bins

    @property
    def bin_hz(self) -> float:
        return self._info().bin_hz

    @property
    def averages(self) -> int:
        return self._info().averages

    @property
    def window(self) -> str:
        return _clib.lib().kv_window_name(self._info().window).decode()

    def add(self, record) -> "Spectrum":
        """Averages the same channel of `record` in (same length and rate)."""
        check(_clib.lib().kv_spectrum_accumulate(self._pointer, record.pointer(), self.channel - 1))
        return self

    def frequencies(self) -> np.ndarray:
        out = np.empty(self.bins, dtype=np.float64)
        check(_clib.lib().kv_spectrum_frequencies(self._pointer, 0, len(out),
                                                  out.ctypes.data_as(_clib.f64p)))
        return out

    def levels(self, unit: str = "dbv") -> np.ndarray:
        out = np.empty(self.bins, dtype=np.float64)
        check(_clib.lib().kv_spectrum_levels(self._pointer, unit_code(unit), 0, len(out),
                                             out.ctypes.data_as(_clib.f64p)))
        return out

    def peaks(self, count: int = 5, unit: str = "dbv") -> List[Peak]:
        """The highest peaks (0 Hz left out), highest first."""
        count = whole("count", count, 1, 1 << 20)
        out = (_clib.PeakStruct * count)()
        found = ctypes.c_size_t()
        check(_clib.lib().kv_spectrum_peaks(self._pointer, unit_code(unit), out, count,
                                            ctypes.byref(found)))
        return [Peak(p.frequency_hz, p.level) for p in out[:found.value]]


def math_record(record, op: str, a: int, b: Optional[int] = None, gain: float = 1.0,
                offset: float = 0.0):
    """A one-channel record (channel 1) of `op` on channels a and b: "add",
    "subtract", "multiply" (V²), "negate" or "scale" (gain * a + offset)."""
    from .record import Record
    m = _clib.MathStruct()
    _clib.lib().kv_math_init(ctypes.byref(m))
    if op not in MATH_OPS:
        raise ArgumentError(f"math {op!r}: choose one of {', '.join(MATH_OPS)}")
    m.op = MATH_OPS[op]
    m.a = whole("a", a, 1, _clib.CHANNELS) - 1
    m.b = (whole("b", b, 1, _clib.CHANNELS) if b is not None else a) - 1
    m.gain, m.offset_v = real("gain", gain), real("offset", offset)
    pointer = _clib.RECORD()
    check(_clib.lib().kv_record_math(record.pointer(), ctypes.byref(m), ctypes.byref(pointer)))
    return Record(pointer.value)


def load(path):
    """A record saved as CSV, JSON, npy or sigrok session, read back."""
    from .record import Record
    pointer = _clib.RECORD()
    check(_clib.lib().kv_record_load(text("path", path), ctypes.byref(pointer)))
    return Record(pointer.value)


@dataclasses.dataclass(frozen=True)
class Statistic:
    count: int
    mean: float
    min: float
    max: float
    std: float  # sample standard deviation


class Statistics:
    """Count, mean, min, max and deviation of every measurement of one
    channel over the records added; a record of other settings starts them again."""

    def __init__(self, channel: int):
        self.channel = whole("channel", channel, 1, _clib.CHANNELS)
        pointer = _clib.STATS()
        check(_clib.lib().kv_stats_create(self.channel - 1, ctypes.byref(pointer)))
        self._pointer = pointer.value

    def __del__(self):
        if getattr(self, "_pointer", None) and _clib.loaded():
            _clib.lib().kv_stats_free(self._pointer)
            self._pointer = None

    def add(self, record) -> "Statistics":
        check(_clib.lib().kv_stats_add(self._pointer, record.pointer()))
        return self

    def reset(self) -> None:
        _clib.lib().kv_stats_reset(self._pointer)

    def result(self) -> Dict[str, Statistic]:
        """{measurement: Statistic}, with "records" the number of records counted."""
        s = _clib.MeasurementStatsStruct()
        check(_clib.lib().kv_stats_get(self._pointer, ctypes.byref(s)))
        out = {name: Statistic(getattr(s, name).count, getattr(s, name).mean, getattr(s, name).min,
                               getattr(s, name).max, getattr(s, name).std) for name in _clib.MEASURED}
        out["records"] = s.records
        return out


@dataclasses.dataclass(frozen=True)
class AutosetResult:
    channels: Tuple[int, ...]  # channels with a signal, now on
    trigger_source: int
    frequency_hz: float        # of the trigger channel's signal; NaN when none is periodic
    captures: int
    settings: object           # the Settings set


def autoset(handle: int):
    from .record import channels_of
    from .settings import Settings
    chosen, found = _clib.SettingsStruct(), _clib.AutosetResultStruct()
    check(_clib.lib().kv_autoset(handle, ctypes.byref(chosen), ctypes.byref(found)), handle)
    return AutosetResult(channels_of(found.channel_mask), found.trigger_source + 1,
                         found.frequency_hz if not _math.isnan(found.frequency_hz) else _math.nan,
                         found.captures, Settings.from_struct(chosen))
