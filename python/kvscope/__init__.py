"""kvscope: the KV oscilloscope from Python, over the libkvscope C library.

    import kvscope
    with kvscope.open("usb:0") as scope:       # or "lan:HOST:PORT", "tcp:HOST:PORT"
        scope.configure(channels=(1, 2), vdiv={1: 0.5, 2: 2.0}, rate=10e6, length=10000)
        record = scope.capture()
        print(record.sample_rate_hz, record.volts.shape, record.time[0])
        record.save("capture.csv")
        for chunk in scope.roll(5000):
            print(chunk.first, chunk.volts.shape)

Settings are in volts, seconds and hertz; the library picks the nearest step
the instrument has and validates every value, so limits and messages are
those of the kvscope program. Every failure raises a KvError subclass
carrying the library's status, its text and the detail of the failure.
"""

import ctypes as _ctypes
from os import PathLike as _PathLike
from typing import List as _List, Optional as _Optional, Union as _Union

import numpy as _np

from . import _clib
from ._call import check as _check, failure as _failure, real as _real, text as _text, \
    whole as _whole
from .errors import (Aborted, ArgumentError, Busy, DataError, FileError, Gone, KvError,
                     LibraryNotFound, NoSignal, NotFound, ProtocolError, RangeError, Refused, Status,
                     Timeout, Unsupported, error_for)
from .instrument import Info, Instrument, Shape, State
from .analysis import AutosetResult, Peak, Spectrum, Statistic, Statistics, load
from .record import Measurements, Record, RecordInfo
from .settings import Settings
from .stream import Chunk, StreamResult

__version__ = "1.0.0"

DDS_POINTS = _clib.DDS_TABLE_POINTS
REASON_BYTES = 512


def library_version() -> str:
    """The version of the libkvscope the package loaded."""
    return _clib.lib().kv_version().decode()


def open(address: str, lock_wait: _Optional[float] = None, lan_timeout: _Optional[float] = None,
         retries: _Optional[int] = None, profile: _Optional[str] = None) -> Instrument:
    """Opens the instrument at `address` ("usb:N", "lan:HOST:PORT[/SLOT]",
    "tcp:HOST:PORT") and takes its lock, waiting up to `lock_wait` seconds
    (default 2) for another program that holds it; then raises Busy.
    `lan_timeout`: seconds a LAN query is repeated before it counts as lost;
    `retries`: readouts repeated after a failed one; `profile`: an
    instrument profile file for an instrument that differs."""
    if not isinstance(address, str):
        raise ArgumentError(f"an address is a string such as 'usb:0', got {address!r}")
    options = _clib.OpenOptions()
    _clib.lib().kv_open_options_init(_ctypes.byref(options))
    if lock_wait is not None:
        options.lock_wait_s = _real("lock_wait", lock_wait)
    if lan_timeout is not None:
        options.lan_timeout_s = _real("lan_timeout", lan_timeout)
    if retries is not None:
        options.retries = _whole("retries", retries)
    profile_bytes = _text("profile", profile) if profile is not None else None
    options.profile_path = profile_bytes
    handle = _clib.HANDLE()
    status = _clib.lib().kv_open_with(address.encode(), _ctypes.byref(options),
                                      _ctypes.byref(handle))
    if status:
        error = _failure(status)
        if address not in error.detail:
            error = error_for(status, error.reason, ": ".join(filter(None, (address, error.detail))))
        raise error
    return Instrument(handle.value)


# Room for a network browse's answer at the first try: every call browses anew.
_NETWORK_LIST_BYTES = 65536


def _addresses(call, size: int = 0) -> _List[str]:
    """The '\n'-separated addresses `call(buffer, size, needed)` writes,
    asked again with a larger buffer while the list grows between calls."""
    needed = _ctypes.c_size_t(size)
    while True:
        buffer = _ctypes.create_string_buffer(max(needed.value, 1))
        status = call(buffer, len(buffer), _ctypes.byref(needed))
        if status != Status.BUFFER:
            break
    _check(status)
    return [a for a in buffer.value.decode().split("\n") if a]


def list_instruments(network: bool = False, browse_time: float = 3.0) -> _List[str]:
    """Addresses of the USB instruments present ("usb:0", ...); with
    `network`, followed by those `kvscope serve` announces over DNS-SD
    ("tcp:HOST:PORT"), browsed for up to `browse_time` seconds (0 to 60).
    Unsupported when no mDNS service (avahi-daemon) runs or the build cannot
    browse (Linux builds only)."""
    usb = _addresses(_clib.lib().kv_list)
    if not network:
        return usb
    wait = _real("browse_time", browse_time)
    return usb + _addresses(lambda *args: _clib.lib().kv_list_network(wait, *args),
                            _NETWORK_LIST_BYTES)


def load_table(path: _Union[str, _PathLike], column: int = 1) -> _np.ndarray:
    """DAC codes (0..4095) of a table file for Instrument.dds_table(): column
    `column` (from 1) of a CSV, one point per line, an optional header line."""
    codes = _np.empty(DDS_POINTS, dtype=_np.uint16)
    count = _ctypes.c_size_t()
    why = _ctypes.create_string_buffer(REASON_BYTES)
    status = _clib.lib().kv_dds_load_table(_text("path", path), _whole("column", column, 1),
                                           codes.ctypes.data_as(_clib.u16p), DDS_POINTS,
                                           _ctypes.byref(count), why, REASON_BYTES)
    if status:
        reason = _clib.lib().kv_strerror(status).decode()
        raise error_for(status, reason, why.value.decode("utf-8", "replace"))
    return codes[:count.value].copy()


__all__ = [
    "__version__", "library_version", "open", "list_instruments", "load_table",
    "Instrument", "Info", "Shape", "State", "Status", "Settings", "Record", "RecordInfo",
    "Measurements", "Chunk", "StreamResult", "load", "Spectrum", "Peak", "Statistics",
    "Statistic", "AutosetResult", "NoSignal",
    "KvError", "LibraryNotFound", "ArgumentError", "RangeError", "NotFound", "Busy", "Gone",
    "Refused", "Timeout", "DataError", "FileError", "Unsupported", "Aborted", "ProtocolError",
]
