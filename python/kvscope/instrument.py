"""An open instrument: settings, captures, streams, the signal generator,
flash and calibration, each a call into libkvscope."""

import ctypes
import dataclasses
import enum
import os
import threading
from typing import Callable, Iterator, List, Optional, Sequence, Union

import numpy as np

from . import _clib
from . import stream as streams
from ._call import check, real, text, whole
from .errors import ArgumentError, Status
from .record import Record
from .settings import Settings, apply, pick

PathLike = Union[str, bytes, os.PathLike]
Progress = Callable[[str, float], None]


class Shape(enum.IntEnum):
    """kv_dds_waveform: the generator's built-in shapes."""
    SINE = 0
    SQUARE = 1
    TRIANGLE = 2
    SAWTOOTH = 3


SHAPES = {shape.name.lower(): shape for shape in Shape}
PHASES = {1: "write", 2: "read", 3: "verify"}
DDS_MAX_CODE = 4095
FLASH_SIZE = 524288
CALIBRATION_VALUES = 72
STEPS_CAPACITY = 256


class State(enum.IntEnum):
    IDLE = 0
    WAITING = 1   # armed, waiting for the trigger
    COMPLETE = 2  # a record is complete
    ROLL = 3      # in roll mode


@dataclasses.dataclass(frozen=True)
class Info:
    address: str             # as opened, normalised: "usb:0", "lan:127.0.0.1:5000/0"
    link: str                # "usb", "lan" or "tcp"
    serial: str              # "" where the link cannot tell
    fpga_version: int
    hardware_version: int
    usb_module_version: int  # 0 off USB


def progress_callback(progress: Optional[Progress]):
    """A C progress function that calls progress(phase name, seconds)."""
    if progress is None:
        return _clib.PROGRESS_FN()
    return _clib.PROGRESS_FN(lambda _user, phase, seconds:
                             progress(PHASES.get(phase, str(phase)), seconds))


def uint16_array(name: str, values, size: Optional[int] = None, high: int = 65535) -> np.ndarray:
    """`values` as a contiguous uint16 array, refusing what uint16 would wrap."""
    array = np.asarray(values)
    if array.ndim != 1 or (size is not None and len(array) != size):
        raise ArgumentError(f"{name} must be a flat sequence"
                            + (f" of {size} values" if size is not None else ""))
    if array.size and (not np.all(np.isfinite(array)) or np.any(array != np.round(array))
                       or array.min() < 0 or array.max() > high):
        raise ArgumentError(f"{name} must hold whole numbers from 0 to {high}")
    return np.ascontiguousarray(array, dtype=np.uint16)


class Instrument:
    """An instrument held open by this program (its lock is taken); use
    kvscope.open(). A handle may be used from several threads; force() and
    abort() reach a capture or stream waiting on another thread."""

    def __init__(self, handle: int):
        self._handle = handle
        self._closing = threading.Lock()
        self._iterating = 0  # stream iterators whose worker may still run

    # -- life ---------------------------------------------------------------
    def close(self) -> None:
        """Ends a stream still being iterated, leaves roll mode and releases
        the instrument's lock. Idempotent."""
        with self._closing:
            handle, self._handle = self._handle, None
            if handle and self._iterating:
                _clib.lib().kv_abort(handle)
        if handle:
            _clib.lib().kv_close(handle)

    def __enter__(self) -> "Instrument":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) and _clib.loaded():
            self.close()

    @property
    def handle(self) -> int:
        if not self._handle:
            raise ArgumentError("the instrument was closed")
        return self._handle

    def _check(self, status: int) -> None:
        check(status, self._handle)

    @property
    def last_error(self) -> str:
        """The detail of the handle's last failure ("" when none failed)."""
        return _clib.lib().kv_last_error(self.handle).decode("utf-8", "replace")

    # -- identity and state ---------------------------------------------------
    def info(self) -> Info:
        out = _clib.InfoStruct()
        self._check(_clib.lib().kv_get_info(self.handle, ctypes.byref(out)))
        return Info(out.address.decode(), out.link.decode(),
                    out.serial.decode("ascii", "replace"), out.fpga_version,
                    out.hardware_version, out.usb_module_version)

    def state(self) -> State:
        """Asked of the instrument; raises Gone when it does not answer."""
        out = ctypes.c_int()
        self._check(_clib.lib().kv_get_state(self.handle, ctypes.byref(out)))
        return State(out.value)

    # -- settings -------------------------------------------------------------
    @property
    def settings(self) -> Settings:
        """The settings in force, as the instrument's steps made them."""
        out = _clib.SettingsStruct()
        self._check(_clib.lib().kv_get_settings(self.handle, ctypes.byref(out)))
        return Settings.from_struct(out)

    def configure(self, **changes) -> Settings:
        """Changes the settings named (see kvscope.settings.apply for the
        keywords: channels, vdiv, offset, rate or tdiv, length, trigger,
        edge, level, position, sweep, trigger_timeout, peak_detect) and
        returns what the instrument chose: the nearest steps it has. A value
        the instrument cannot do raises RangeError naming it."""
        wanted = _clib.SettingsStruct()
        self._check(_clib.lib().kv_get_settings(self.handle, ctypes.byref(wanted)))
        apply(wanted, changes)
        chosen = _clib.SettingsStruct()
        self._check(_clib.lib().kv_set_settings(self.handle, ctypes.byref(wanted),
                                                ctypes.byref(chosen)))
        return Settings.from_struct(chosen)

    def _steps(self, export: str) -> List[float]:
        values = (ctypes.c_double * STEPS_CAPACITY)()
        count = ctypes.c_size_t()
        self._check(getattr(_clib.lib(), export)(self.handle, values, STEPS_CAPACITY,
                                                 ctypes.byref(count)))
        return list(values[:count.value])

    def volts_per_div_steps(self) -> List[float]:
        """The volts-per-division steps the instrument has, ascending."""
        return self._steps("kv_volts_per_div_steps")

    def sample_rate_steps(self) -> List[float]:
        """The sample rates of the time-base steps, ascending."""
        return self._steps("kv_sample_rate_steps")

    # -- captures and streams ---------------------------------------------------
    def capture(self, **changes) -> Record:
        """One record with the settings in force, after changing those named
        (as configure()). Holds exactly the record length asked."""
        if changes:
            self.configure(**changes)
        pointer = _clib.RECORD()
        self._check(_clib.lib().kv_capture(self.handle, ctypes.byref(pointer)))
        return Record(pointer.value)

    def autoset(self):
        """Finds the signals and sets channels, scales, trigger and time base
        for them; an AutosetResult. Raises NoSignal when no input carries one."""
        from .analysis import autoset
        return autoset(self.handle)

    def statistics(self, records: int, channels=None, **changes):
        """{channel: {measurement: Statistic, "records": n}} over `records`
        captures (after changing the settings named, as capture())."""
        from .analysis import Statistics
        count = whole("records", records, 1, 1 << 20)
        stats = {}
        for n in range(count):
            with self.capture(**(changes if n == 0 else {})) as record:
                for channel in (channels or record.channels):
                    stats.setdefault(channel, Statistics(channel)).add(record)
        return {channel: s.result() for channel, s in stats.items()}

    def force(self) -> None:
        """Forces the trigger of a capture waiting on another thread."""
        self._check(_clib.lib().kv_force(self.handle))

    def abort(self) -> None:
        """Ends a capture (Aborted) or a stream (cleanly) running on another thread."""
        self._check(_clib.lib().kv_abort(self.handle))

    def stream(self, kind: str, samples: int,
               callback: Optional[Callable[[streams.Chunk], object]] = None
               ) -> Union[streams.StreamResult, Iterator[streams.Chunk]]:
        """A roll ("roll") or scan ("scan") of `samples` per channel with the
        settings in force. With `callback`: calls it with every Chunk as it
        arrives (a true result stops the stream) and returns a StreamResult.
        Without: returns an iterator of Chunks; leaving the loop stops the
        stream."""
        if callback is None:
            return self._counted(streams.iterate(self.handle, kind, samples, self._abort_if_open))
        return streams.run(self.handle, kind, samples, callback)

    def _abort_if_open(self) -> None:
        with self._closing:
            if self._handle:
                _clib.lib().kv_abort(self._handle)

    def _counted(self, chunks: Iterator[streams.Chunk]) -> Iterator[streams.Chunk]:
        self._iterating += 1
        try:
            yield from chunks
        finally:
            self._iterating -= 1

    def roll(self, samples: int, callback=None):
        """stream("roll", samples, callback)."""
        return self.stream("roll", samples, callback)

    def scan(self, samples: int, callback=None):
        """stream("scan", samples, callback)."""
        return self.stream("scan", samples, callback)

    # -- signal generator -------------------------------------------------------
    def dds_shape(self, shape: Union[str, Shape], frequency_hz: float,
                  amplitude_v: float = 1.0) -> float:
        """Plays a Shape, or "sine", "square", "triangle" or "sawtooth", at `frequency_hz`
        (1 Hz to 100 MHz) with `amplitude_v` peak volts (0 to 2.5) and
        switches the output on. Returns the frequency really played."""
        played = ctypes.c_double()
        self._check(_clib.lib().kv_dds_shape(
            self.handle, shape if isinstance(shape, Shape) else pick("shape", shape, SHAPES),
            real("frequency", frequency_hz),
            real("amplitude", amplitude_v), ctypes.byref(played)))
        return played.value

    def dds_table(self, codes: Sequence[int], frequency_hz: float) -> float:
        """Plays DAC codes (0..4095, 1 to 4096 points) as one period at
        `frequency_hz`. Returns the frequency really played."""
        table = uint16_array("the table", codes, high=DDS_MAX_CODE)
        played = ctypes.c_double()
        self._check(_clib.lib().kv_dds_table(
            self.handle, table.ctypes.data_as(_clib.u16p), len(table),
            real("frequency", frequency_hz), ctypes.byref(played)))
        return played.value

    def dds_output(self, on: bool) -> None:
        self._check(_clib.lib().kv_dds_output(self.handle, int(bool(on))))

    def dds_off(self) -> None:
        self.dds_output(False)

    # -- flash and calibration (USB) ---------------------------------------------
    def read_flash(self, progress: Optional[Progress] = None) -> bytes:
        """The whole 512 KiB flash. `progress(phase, seconds)` is called as it moves."""
        image = (ctypes.c_uint8 * FLASH_SIZE)()
        self._check(_clib.lib().kv_flash_read(self.handle, image, progress_callback(progress),
                                              None))
        return bytes(image)

    def write_flash(self, image: bytes, progress: Optional[Progress] = None) -> None:
        """Writes `image` (1 byte to 512 KiB; a shorter one is zero-filled),
        reads it back and compares."""
        data = bytes(image)
        whole("the image size", len(data), 1, FLASH_SIZE)
        buffer = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
        self._check(_clib.lib().kv_flash_write(self.handle, buffer, len(data),
                                               progress_callback(progress), None))

    def verify_flash(self, image: bytes, progress: Optional[Progress] = None) -> int:
        """How many 64-byte pieces of the flash differ from `image`."""
        data = bytes(image)
        whole("the image size", len(data), 1, FLASH_SIZE)
        buffer = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
        differing = ctypes.c_uint32()
        status = _clib.lib().kv_flash_verify(self.handle, buffer, len(data), ctypes.byref(differing),
                                             progress_callback(progress), None)
        if status != Status.DATA:  # kv_flash_verify: the flash and the image differ
            self._check(status)
        return differing.value

    def read_calibration(self) -> np.ndarray:
        """The calibration table: 72 uint16 values."""
        values = np.empty(CALIBRATION_VALUES, dtype=np.uint16)
        self._check(_clib.lib().kv_calibration_read(self.handle,
                                                    values.ctypes.data_as(_clib.u16p)))
        return values

    def write_calibration(self, values: Sequence[int]) -> None:
        table = uint16_array("the calibration table", values, CALIBRATION_VALUES)
        self._check(_clib.lib().kv_calibration_write(self.handle,
                                                     table.ctypes.data_as(_clib.u16p)))

    def backup_calibration(self, path: PathLike) -> None:
        """Reads the calibration table into a text file restore_calibration() reads."""
        self._check(_clib.lib().kv_calibration_backup(self.handle, text("path", path)))

    def restore_calibration(self, path: PathLike) -> None:
        self._check(_clib.lib().kv_calibration_restore(self.handle, text("path", path)))
