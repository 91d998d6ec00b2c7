"""A captured record in numpy: volts, codes and the time axis, with its
metadata, measurements and the library's file writers."""

import ctypes
import dataclasses
import functools
import os
from typing import Dict, Mapping, Optional, Tuple, Union

import numpy as np

from . import _clib
from ._call import check, text, whole
from .errors import ArgumentError

EDGES = ("rising", "falling")
STREAMED = ("triggered", "roll", "scan")
SAVE_RAW = 1
PathLike = Union[str, bytes, os.PathLike]


def channels_of(mask: int) -> Tuple[int, ...]:
    """Channel numbers (1 to 4) of a bit mask (bit 0: channel 1)."""
    return tuple(c + 1 for c in range(_clib.CHANNELS) if mask >> c & 1)


def mask_of(channels) -> int:
    return sum(1 << (c - 1) for c in channels)


@dataclasses.dataclass(frozen=True)
class RecordInfo:
    """What a record holds and how it was taken. Channels are numbered 1 to 4;
    per-channel values are keyed by channel number."""

    length: int                      # samples per channel
    channels: Tuple[int, ...]        # the channels in the record
    sample_rate_hz: float            # samples per second per channel as delivered
    seconds_per_div: float
    volts_per_div: Dict[int, float]
    offset_v: Dict[int, float]
    trigger_index: float             # index of time 0
    trigger_level_v: float
    trigger_source: int
    trigger_edge: str                # "rising" or "falling"
    forced: bool                     # no trigger came; the record was forced
    streamed: str                    # "triggered", "roll" or "scan"
    over_range: Tuple[int, ...]      # channels with samples at the converter's ends
    attempts: int                    # readouts it took
    code_volts: float
    midscale_code: float
    codes_per_div: float
    averages: int = 1                                   # records averaged into this one
    squared: Tuple[int, ...] = ()                       # channels in volts squared (a product)
    probe: Dict[int, float] = dataclasses.field(default_factory=dict)  # attenuation per channel

    @classmethod
    def from_struct(cls, s: _clib.RecordInfoStruct) -> "RecordInfo":
        every = range(1, _clib.CHANNELS + 1)
        return cls(
            length=s.length, channels=channels_of(s.channel_mask),
            sample_rate_hz=s.sample_rate_hz, seconds_per_div=s.seconds_per_div,
            volts_per_div={c: s.volts_per_div[c - 1] for c in every},
            offset_v={c: s.offset_v[c - 1] for c in every},
            trigger_index=s.trigger_index, trigger_level_v=s.trigger_level_v,
            trigger_source=s.trigger_source + 1,
            trigger_edge=EDGES[s.trigger_edge] if 0 <= s.trigger_edge < 2 else str(s.trigger_edge),
            forced=bool(s.forced),
            streamed=STREAMED[s.streamed] if 0 <= s.streamed < 3 else str(s.streamed),
            over_range=channels_of(s.over_range_mask), attempts=s.attempts,
            code_volts=s.code_volts, midscale_code=s.midscale_code,
            codes_per_div=s.codes_per_div, averages=max(s.averages, 1),
            squared=channels_of(s.squared_mask),
            probe={c: s.probe[c - 1] or 1.0 for c in every})

    def to_struct(self) -> _clib.RecordInfoStruct:
        s = _clib.RecordInfoStruct()
        s.length = whole("length", self.length, 1, 2**63)
        s.channel_mask = mask_of(self.channels)
        s.sample_rate_hz, s.seconds_per_div = self.sample_rate_hz, self.seconds_per_div
        for c in range(1, _clib.CHANNELS + 1):
            s.volts_per_div[c - 1] = self.volts_per_div.get(c, 0.0)
            s.offset_v[c - 1] = self.offset_v.get(c, 0.0)
        s.trigger_index, s.trigger_level_v = self.trigger_index, self.trigger_level_v
        s.trigger_source = self.trigger_source - 1
        s.trigger_edge = EDGES.index(self.trigger_edge)
        s.forced, s.streamed = int(self.forced), STREAMED.index(self.streamed)
        s.over_range_mask, s.attempts = mask_of(self.over_range), self.attempts
        s.code_volts, s.midscale_code = self.code_volts, self.midscale_code
        s.codes_per_div = self.codes_per_div
        s.averages, s.squared_mask = self.averages, mask_of(self.squared)
        for c in range(1, _clib.CHANNELS + 1):
            s.probe[c - 1] = self.probe.get(c, 1.0)
        return s

    def time_axis(self, first: int = 0, count: Optional[int] = None) -> np.ndarray:
        """Seconds of samples first.. (0 at the trigger, or at a stream's first sample)."""
        count = self.length - first if count is None else count
        return (np.arange(first, first + count, dtype=np.float64) - self.trigger_index) \
            / self.sample_rate_hz


@dataclasses.dataclass(frozen=True)
class Measurements:
    """Levels in volts; frequency_hz, period_s, rise_time_s and duty_cycle are
    NaN when the signal has fewer than two rising crossings of its middle."""

    vmin: float
    vmax: float
    vpp: float
    mean: float
    rms: float
    frequency_hz: float
    period_s: float
    rise_time_s: float
    duty_cycle: float
    over_range: bool  # the channel hit the converter's ends; levels are not the signal's


def format_code(name: str) -> int:
    """The file format of a name ("csv", "npy", "wav", "json", "sr") or a file name."""
    code = ctypes.c_int()
    check(_clib.lib().kv_format_from_name(text("format", name), ctypes.byref(code)))
    return code.value


class Record:
    """One record. Arrays are (channels in the record, length), rows in
    channel order; `channel(n)` picks channel n's row. Volts, codes and time
    are read from the library on first use."""

    def __init__(self, pointer: int):
        self._pointer = pointer
        info = _clib.RecordInfoStruct()
        check(_clib.lib().kv_record_info_get(pointer, ctypes.byref(info)))
        self.info = RecordInfo.from_struct(info)

    @classmethod
    def from_codes(cls, codes: Mapping[int, np.ndarray], info: RecordInfo) -> "Record":
        """A record made from codes (0..255) of channels keyed 1 to 4, scaled
        as `info` says (e.g. another record's info, dataclasses.replace'd)."""
        length = None
        arrays = _clib.CODES_ARRAY()
        kept = []
        for channel, values in codes.items():
            whole("channel", channel, 1, _clib.CHANNELS)
            array = np.ascontiguousarray(values, dtype=np.uint16)
            if array.ndim != 1 or (length is not None and len(array) != length):
                raise ArgumentError("codes must be one equally long row per channel")
            length = len(array)
            kept.append(array)
            arrays[channel - 1] = array.ctypes.data_as(_clib.u16p)
        if length is None:
            raise ArgumentError("codes of at least one channel are needed")
        info = dataclasses.replace(info, length=length, channels=tuple(sorted(codes)))
        pointer = _clib.RECORD()
        check(_clib.lib().kv_record_create(ctypes.byref(info.to_struct()), arrays,
                                           ctypes.byref(pointer)))
        return cls(pointer.value)

    def close(self) -> None:
        """Frees the library's record; arrays already read stay valid."""
        if self._pointer:
            _clib.lib().kv_record_free(self._pointer)
            self._pointer = None

    def __del__(self):
        if getattr(self, "_pointer", None) and _clib.loaded():
            self.close()

    def __enter__(self) -> "Record":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __len__(self) -> int:
        return self.info.length

    def __repr__(self) -> str:
        return (f"<kvscope.Record {self.info.length} samples x channels {self.info.channels} "
                f"at {self.info.sample_rate_hz:g} Sa/s>")

    @property
    def channels(self) -> Tuple[int, ...]:
        return self.info.channels

    @property
    def sample_rate_hz(self) -> float:
        return self.info.sample_rate_hz

    def _rows(self, export: str, dtype, pointer_type) -> np.ndarray:
        if not self._pointer:
            raise ArgumentError("the record was closed")
        out = np.empty((len(self.channels), self.info.length), dtype=dtype)
        function = getattr(_clib.lib(), export)
        for row, channel in zip(out, self.channels):
            check(function(self._pointer, channel - 1, 0, self.info.length,
                           row.ctypes.data_as(pointer_type)))
        return out

    @functools.cached_property
    def volts(self) -> np.ndarray:
        """float32 volts, shape (channels, length)."""
        return self._rows("kv_record_volts", np.float32, _clib.f32p)

    @functools.cached_property
    def volts_f64(self) -> np.ndarray:
        """float64 volts, shape (channels, length)."""
        return self._rows("kv_record_volts_f64", np.float64, _clib.f64p)

    @functools.cached_property
    def codes(self) -> np.ndarray:
        """The converter's codes (0..255) as uint16, shape (channels, length)."""
        return self._rows("kv_record_codes", np.uint16, _clib.u16p)

    @functools.cached_property
    def time(self) -> np.ndarray:
        """float64 seconds of each sample, 0 at the trigger."""
        if not self._pointer:
            raise ArgumentError("the record was closed")
        out = np.empty(self.info.length, dtype=np.float64)
        check(_clib.lib().kv_record_time(self._pointer, 0, self.info.length,
                                         out.ctypes.data_as(_clib.f64p)))
        return out

    def channel(self, number: int) -> np.ndarray:
        """float32 volts of channel `number` (1 to 4)."""
        if number not in self.channels:
            raise ArgumentError(f"CH{number} is not in the record "
                                f"(it holds {', '.join(f'CH{c}' for c in self.channels)})")
        return self.volts[self.channels.index(number)]

    def measure(self, channel: int) -> Measurements:
        """Levels and timing of channel `channel` (1 to 4)."""
        if channel not in self.channels:
            raise ArgumentError(f"CH{channel} is not in the record")
        out = _clib.MeasurementsStruct()
        check(_clib.lib().kv_measure(self._pointer, channel - 1, ctypes.byref(out)))
        values = {f.name: getattr(out, f.name) for f in dataclasses.fields(Measurements)}
        values["over_range"] = bool(values["over_range"])
        return Measurements(**values)

    def pointer(self) -> int:
        """The library's record, for the analysis calls."""
        if not self._pointer:
            raise ArgumentError("the record was closed")
        return self._pointer

    def spectrum(self, channel: Optional[int] = None, window: str = "hann"):
        """The spectrum of `channel` (default the first in the record) through
        `window`: "rectangular", "hann", "hamming", "blackman-harris" or "flattop"."""
        from .analysis import Spectrum
        channel = self.channels[0] if channel is None else channel
        if channel not in self.channels:
            raise ArgumentError(f"CH{channel} is not in the record")
        return Spectrum(self, channel, window)

    def math(self, op: str, a: int, b: Optional[int] = None, gain: float = 1.0,
             offset: float = 0.0) -> "Record":
        """A record of one channel (channel 1) holding `op` of channels a and b:
        "add", "subtract", "multiply" (in V²), "negate" (of a) or "scale" (gain * a + offset)."""
        from .analysis import math_record
        return math_record(self, op, a, b, gain, offset)

    def save(self, path: PathLike, format: Optional[str] = None, raw: bool = False) -> None:
        """Writes the record to `path` as csv, npy, wav, json or sr (sigrok);
        the format is `format`, else the file name's extension. `raw` writes
        codes instead of volts. The file is replaced only once fully written."""
        if not self._pointer:
            raise ArgumentError("the record was closed")
        code = format_code(format if format is not None else os.fsdecode(path))
        check(_clib.lib().kv_record_save(self._pointer, text("path", path), code,
                                         SAVE_RAW if raw else 0))

