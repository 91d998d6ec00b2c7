"""An instrument on USB or LAN, with captures, streams, DDS and flash."""

import ctypes
import functools
import time
from dataclasses import dataclass

import numpy as np

from . import _library as lib
from .errors import CaptureTimeout, CommandFailed, DeviceNotFound, NotSupported
from .profile import load_profile

CHANNELS = 4
VOLT_DIV_STEPS = 9
LEVEL_VALUES = CHANNELS * VOLT_DIV_STEPS * 2
FLASH_BYTES = 524288
HARD_INFO_BYTES = 68
SERIAL_BYTES = 8
DDS_MAX_POINTS = 4096
DDS_MIDSCALE = 2048
DDS_FULL_SCALE = 2047
ROLL_WINDOW = 10240
ROLL_CHUNK = 32
LAN_SLOTS = 32
POLL_SECONDS = 0.005
LAST_INTERPOLATED_STEP = 9
SLOW_TIME_BASE = 24

# Operation -> (USB export, LAN export); None where the link has no such export.
OPERATIONS = {
    "read_calibration": ("dsoKVReadCalibrationData", "dsoLANReadCalibrationData"),
    "set_inputs": ("dsoKVSetCHAndTrigger", "dsoLANSetCHAndTrigger"),
    "set_position": ("dsoKVSetCHPos", "dsoLANSetCHPos"),
    "set_trigger_level": ("dsoKVSetVTriggerLevel", "dsoLANSetVTriggerLevel"),
    "set_sample_rate": ("dsoKVSetSampleRate", "dsoLANSetSampleRate"),
    "set_length": ("dsoKVSetHTriggerLength", "dsoLANSetHTriggerLength"),
    "set_trigger_mode": ("dsoKVSetTriggerAndSyncOutput", "dsoLANSetTriggerAndSyncOutput"),
    "start_collect": ("dsoKVStartCollectData", "dsoLANStartCollectData"),
    "start_trigger": ("dsoKVStartTrigger", "dsoLANStartTrigger"),
    "force_trigger": ("dsoKVForceTrigger", "dsoLANForceTrigger"),
    "get_state": ("dsoKVGetState", "dsoLANGetState"),
    "get_pack_state": ("dsoKVGetPackState", "dsoLANGetPackState"),
    "open_roll": ("dsoKVOpenRollMode", "dsoLANOpenRollMode"),
    "close_roll": ("dsoKVCloseRollMode", "dsoLANCloseRollMode"),
    "start_roll": ("dsoKVStartRoll", "dsoLANStartRoll"),
    "get_data": ("dsoKVGetData", "dsoLANGetData"),
    "get_data_interpolated": ("dsoSDGetData", "dsoSDLANGetData"),
    "scan": ("dsoSDKVGetScanData", "dsoSDLANGetScanData"),
    "roll": ("dsoSDKVGetRollData", "dsoSDLANGetRollData"),
    "fpga_version": ("dsoGetFPGAVersion", "dsoLANGetFPGAVersion"),
    "hardware_version": ("dsoGetHardVersion", "dsoLANGetHardVersion"),
    "usb_module_version": ("dsoGetUSBModulVersion", None),
    "serial": ("dsoGetDeviceSN", None),
    "hard_info": ("dsoGetHardInfo", None),
    "read_flash": ("dsoReadFlash", None),
    "write_flash": ("dsoWriteFlash", None),
    "dds_on_off": ("ddsSetOnOff", "ddsLANSetOnOff"),
    "dds_frequency": ("ddsSetFrequency", "ddsLANSetFrequency"),
    "dds_download": ("ddsDownload", "ddsLANDownload"),
}

# State values of the status byte (bits 2..0), as the instrument reports them.
STATES = {
    0: "idle",
    1: "collecting pre-trigger samples",
    2: "armed, waiting for the trigger",
    3: "triggered, collecting post-trigger samples",
    4: "record complete",
    5: "rolling",
}


@dataclass(frozen=True)
class CaptureSettings:
    """What a capture was taken with. Channels are numbered 1 to 4."""

    channels: tuple = (1, 2, 3, 4)
    time_base: int = 18
    length: int = 10240
    volt_div: int = 5
    position: int = 128
    trigger_source: int = 1
    trigger_level: int = 128
    trigger_position: int = 50
    falling: bool = False
    interpolate: bool = False
    insert_method: int = 0

    def channel_mask(self):
        return sum(1 << (c - 1) for c in self.channels)


class Capture:
    """One record: raw codes, and volts and time in seconds (0 at the
    trigger) from the instrument profile, with the settings used. Volts and
    time are worked out on first use, so a capture that only needs codes
    does not pay for them."""

    def __init__(self, codes, profile, sample_rate_hz, settings, forced):
        self.codes = codes                    # (channels, length) uint16 codes 0..255
        self.sample_rate_hz = sample_rate_hz  # of the delivered samples (interpolation included)
        self.settings = settings
        self.forced = forced                  # True when no trigger came and it was forced
        self._profile = profile

    @functools.cached_property
    def volts(self):
        """(channels, length) float64 volts: (code - position) / codes per division x V/div."""
        return codes_to_volts(self._profile, self.codes, self.settings)

    @functools.cached_property
    def time(self):
        """Seconds of each sample, 0 at the trigger point."""
        s = self.settings
        trigger_index = s.length * min(s.trigger_position, 100) // 100
        times = np.arange(-trigger_index, s.length - trigger_index, dtype=np.float64)
        times /= self.sample_rate_hz
        return times

    def channel(self, number):
        """Volts of channel `number` (1 to 4)."""
        return self.volts[self.settings.channels.index(number)]


def codes_to_volts(profile, codes, settings):
    # Codes (zero-extended bytes) index a 256-entry table: one pass over the samples.
    table = profile.codes_to_volts(np.arange(256, dtype=np.float64), settings.volt_div, settings.position)
    return table[codes]


@dataclass
class StreamChunk:
    """The state of a scan or roll after one call: the arrays so far."""

    progress: int          # samples per channel held (ReadProgress)
    codes: np.ndarray      # shape (4, progress): channels 1 to 4
    volts: np.ndarray
    delivered: bool        # False when this call read nothing (retry)


class Instrument:
    """An instrument on one link; use open_usb() or open_lan()."""

    def __init__(self, link, index, description, profile=None):
        self._link = link  # 0 USB, 1 LAN
        self.index = index
        self.description = description
        library_name = "KVHardDll" if link == 0 else "KVLANDll"
        self._lib = lib.library(library_name)
        self.profile = profile or load_profile(library_dir=lib.library_dir(library_name))

    # -- plumbing ---------------------------------------------------------
    def _function(self, operation):
        name = OPERATIONS[operation][self._link]
        if name is None:
            raise NotSupported(f"{operation.replace('_', ' ')} is not available over LAN")
        return name, getattr(self._lib, name)

    def _call(self, operation, what, *args):
        name, function = self._function(operation)
        result = function(self.index, *args)
        if result == 0:
            raise CommandFailed(name, what)
        return result

    def _query(self, operation, *args):
        name, function = self._function(operation)
        return function(self.index, *args)

    def close(self):
        if self._link == 1 and self.index is not None:
            self._lib.dsoLANClose(self.index)
            self.index = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- identity ---------------------------------------------------------
    def info(self):
        """Versions (and over USB the serial number and hardware block)."""
        result = {"link": self.description,
                  "fpga_version": self._query("fpga_version"),
                  "hardware_version": self._query("hardware_version")}
        if self._link == 0:
            result["usb_module_version"] = self._query("usb_module_version")
            serial = (ctypes.c_uint8 * SERIAL_BYTES)()
            if self._query("serial", serial):
                result["serial"] = bytes(serial).decode("ascii", "replace")
            block = (ctypes.c_uint8 * HARD_INFO_BYTES)()
            self._call("hard_info", "reading the hardware information", block)
            result["hard_info"] = bytes(block)
        return result

    def state(self):
        """(state number, its meaning, record ready)."""
        number = self._query("get_state")
        return number, STATES.get(number, "unused"), self._query("get_pack_state") == 1

    # -- configuration ----------------------------------------------------
    def configure(self, settings):
        """Sends the whole configuration, in the order the instrument needs."""
        s = settings
        for value, low, high, what in ((s.time_base, 0, 37, "time_base"),
                                       (s.volt_div, 0, VOLT_DIV_STEPS - 1, "volt_div"),
                                       (s.position, 0, 255, "position"),
                                       (s.trigger_level, 0, 255, "trigger_level"),
                                       (s.trigger_position, 0, 100, "trigger_position"),
                                       (s.trigger_source, 1, 4, "trigger_source")):
            if not low <= value <= high:
                raise ValueError(f"{what} {value} is outside {low}..{high}")
        if not s.channels or any(c not in (1, 2, 3, 4) for c in s.channels):
            raise ValueError(f"channels {s.channels}: give channel numbers 1 to 4")
        levels = (ctypes.c_uint16 * LEVEL_VALUES)()
        self._call("read_calibration", "reading the calibration table", levels, LEVEL_VALUES)
        inputs = lib.ChannelTriggerSettings()
        for c in range(CHANNELS):
            inputs.ChannelOn[c] = 1 if (c + 1) in s.channels else 0
            inputs.VoltDivIndex[c] = s.volt_div
        inputs.TriggerSource = s.trigger_source - 1
        self._call("set_inputs", "channel and trigger setup", inputs)
        for c in s.channels:
            self._call("set_position", f"channel {c} position", levels, s.volt_div, s.position, c - 1)
        self._call("set_trigger_level", "trigger level", 0, s.trigger_level)
        self._call("set_sample_rate", "sample rate", s.time_base, 0)
        self._call("set_length", "record length", s.length, s.trigger_position, s.time_base, 0)
        self._call("set_trigger_mode", "trigger mode", 0, 1 if s.falling else 0, 0, 0, 0, 0, 0, 0)

    def _control(self, s):
        control = lib.ReadControl()
        control.ChannelMask = s.channel_mask()
        control.TimeBaseIndex = s.time_base
        control.TriggerSource = s.trigger_source - 1
        control.TriggerPosition = s.trigger_position
        control.ReadLength = s.length
        return control

    @staticmethod
    def _pointers(arrays):
        return [a.ctypes.data_as(lib.u16p) for a in arrays]

    def _wait_for_record(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._query("get_pack_state") == 1:
                return True
            time.sleep(POLL_SECONDS)
        return False

    # -- triggered capture ------------------------------------------------
    def capture(self, trigger_timeout=1.0, **settings):
        """Configures, starts, waits for the record (forcing the trigger after
        `trigger_timeout` seconds) and reads it. Keyword arguments are the
        fields of CaptureSettings."""
        s = CaptureSettings(**settings)
        self.configure(s)
        self._call("start_collect", "starting the acquisition")
        self._call("start_trigger", "arming the trigger")
        forced = False
        if not self._wait_for_record(trigger_timeout):
            forced = True
            self._call("force_trigger", "forcing the trigger")
            if not self._wait_for_record(2.0):
                number, meaning, _ = self.state()
                raise CaptureTimeout(f"the instrument never finished the record (state {number}: {meaning})")
        return self.read_record(s, forced)

    def read_record(self, settings, forced=False):
        """Reads the record the instrument holds, taken with `settings`."""
        s = settings
        codes = np.zeros((CHANNELS, s.length), dtype=np.uint16)
        control = self._control(s)
        if s.interpolate:
            self._call("get_data_interpolated", "reading the interpolated record",
                       *self._pointers(codes), ctypes.byref(control), s.insert_method)
        else:
            self._call("get_data", "reading the record", *self._pointers(codes), ctypes.byref(control))
        wanted = [c - 1 for c in s.channels]
        rows = codes if wanted == list(range(CHANNELS)) else codes[wanted]
        factor = 2 ** (10 - s.time_base) if s.interpolate and s.time_base <= LAST_INTERPOLATED_STEP else 1
        rate = self.profile.sample_rate_hz(s.time_base) * factor
        return Capture(rows, self.profile, rate, s, forced)

    # -- streams ----------------------------------------------------------
    def scan(self, time_base=SLOW_TIME_BASE, length=2048, max_idle_calls=100, **settings):
        """Yields a StreamChunk per call until the record of `length` samples
        per channel is complete. Raises when `max_idle_calls` calls in a row
        deliver nothing."""
        s = CaptureSettings(time_base=time_base, length=length, **settings)
        self.configure(s)
        self._call("start_collect", "starting the scan")
        codes = np.zeros((CHANNELS, length), dtype=np.uint16)
        control = self._control(s)
        name, function = self._function("scan")
        idle = 0
        while control.ReadProgress < length:
            ok = function(self.index, *self._pointers(codes), ctypes.byref(control))
            idle = 0 if ok else idle + 1
            if idle >= max_idle_calls:
                raise CommandFailed(name, f"scanning ({idle} calls in a row read nothing)")
            yield self._chunk(codes, control.ReadProgress, s, bool(ok))

    def roll(self, calls=None, time_base=26, max_idle_calls=100, **settings):
        """Roll mode: yields a StreamChunk with the latest window (up to 10240
        samples per channel) after every call that delivered 32 new samples;
        runs `calls` times, or until the caller stops iterating. Roll mode is
        switched off when the iteration ends."""
        s = CaptureSettings(time_base=time_base, length=ROLL_WINDOW, **settings)
        self.configure(s)
        self._call("open_roll", "switching roll mode on")
        try:
            self._call("start_collect", "starting the acquisition")
            self._call("start_roll", "arming the roll readout")
            codes = np.zeros((CHANNELS, ROLL_WINDOW), dtype=np.uint16)
            control = self._control(s)
            name, function = self._function("roll")
            function(self.index, *self._pointers(codes), ctypes.byref(control))  # drops the armed read
            made, idle = 0, 0
            while calls is None or made < calls:
                ok = function(self.index, *self._pointers(codes), ctypes.byref(control))
                made += 1
                idle = 0 if ok else idle + 1
                if idle >= max_idle_calls:
                    raise CommandFailed(name, f"rolling ({idle} calls in a row read nothing)")
                held = control.ReadProgress if control.ReadProgress > 1 else 0
                yield self._chunk(codes, held, s, bool(ok))
        finally:
            if self.index is not None:
                self._query("close_roll")

    def _chunk(self, codes, progress, s, delivered):
        held = codes[:, :progress].copy()
        return StreamChunk(progress, held, codes_to_volts(self.profile, held, s), delivered)

    # -- signal generator -------------------------------------------------
    def dds_frequency(self, frequency):
        """Sets the output frequency; returns (points the table needs, periods it holds)."""
        length, periods = ctypes.c_uint16(), ctypes.c_uint16()
        self._call("dds_frequency", f"setting the generator to {frequency} Hz", float(frequency),
                   ctypes.byref(length), ctypes.byref(periods))
        return length.value, periods.value

    def dds_waveform(self, points, frequency=None):
        """Downloads a table of 12-bit codes (0..4095, 2048 the middle) and
        switches the output on. With `frequency`, sets it first."""
        if frequency is not None:
            self.dds_frequency(frequency)
        table = np.ascontiguousarray(points, dtype=np.int64)
        if table.ndim != 1 or not 0 < table.size <= DDS_MAX_POINTS:
            raise ValueError(f"a DDS table holds 1 to {DDS_MAX_POINTS} points, got shape {table.shape}")
        if table.min() < 0 or table.max() > 0xFFF:
            raise ValueError("DDS points are 12-bit codes 0..4095")
        data = table.astype(np.uint16)
        self._call("dds_download", "downloading the DDS table", len(data), data.ctypes.data_as(lib.u16p))
        self._call("dds_on_off", "switching the generator on", 1)
        return data

    def dds_shape(self, shape, frequency, amplitude=1.0):
        """Plays a sine, square, triangle or sawtooth at `frequency` hertz;
        `amplitude` is the fraction of full scale (0 to 1)."""
        if not 0 <= amplitude <= 1:
            raise ValueError("amplitude is a fraction of full scale, 0 to 1")
        length, periods = self.dds_frequency(frequency)
        phase = (np.arange(length) * periods / length) % 1.0
        shapes = {
            "sine": lambda p: np.sin(2 * np.pi * p),
            "square": lambda p: np.where(p < 0.5, 1.0, -1.0),
            "triangle": lambda p: 1.0 - 4.0 * np.abs(p - 0.5),
            "sawtooth": lambda p: 2.0 * p - 1.0,
        }
        if shape not in shapes:
            raise ValueError(f"shape '{shape}': choose one of {', '.join(shapes)}")
        wave = np.rint(DDS_MIDSCALE + amplitude * DDS_FULL_SCALE * shapes[shape](phase))
        return self.dds_waveform(wave)

    def dds_off(self):
        self._call("dds_on_off", "switching the generator off", 0)

    # -- flash ------------------------------------------------------------
    def read_flash(self):
        """The whole 512 KiB flash image as bytes."""
        image = (ctypes.c_uint8 * FLASH_BYTES)()
        self._call("read_flash", "reading the flash", image)
        return bytes(image)

    def write_flash(self, image):
        """Writes a whole 524288-byte flash image."""
        if len(image) != FLASH_BYTES:
            raise ValueError(f"a flash image is {FLASH_BYTES} bytes, got {len(image)}")
        buffer = (ctypes.c_uint8 * FLASH_BYTES).from_buffer_copy(bytes(image))
        self._call("write_flash", "writing the flash", buffer)


def find_usb():
    """The USB indices 0..31 whose device link opens."""
    entries = (ctypes.c_int16 * 32)()
    lib.library("KVHardDll").dsoKVSearchDevice(entries)
    return [i for i, entry in enumerate(entries) if entry == 0]


def open_usb(index=0, profile=None):
    """The instrument at USB index `index` (0 to 31)."""
    if not 0 <= index < 32:
        raise ValueError(f"USB index {index} is outside 0..31")
    if lib.library("KVHardDll").dsoKVDeviceConnect(index) == 0:
        raise DeviceNotFound(f"no instrument at USB index {index} (device links are looked for in "
                             "$KV_DEVICE_DIR, $XDG_RUNTIME_DIR/q5102 or /tmp/q5102-<uid>)")
    return Instrument(0, index, f"USB {index}", profile)


def open_lan(address, port, slot=0, profile=None):
    """The instrument at IPv4 `address` and UDP `port`, on connection slot `slot`."""
    if not 0 <= slot < LAN_SLOTS:
        raise ValueError(f"slot {slot} is outside 0..{LAN_SLOTS - 1}")
    lan = lib.library("KVLANDll")
    if lan.dsoLANInit(slot, address.encode("ascii"), int(port)) == 0:
        raise CommandFailed("dsoLANInit", f"opening a UDP socket for {address}:{port}")
    words = [ctypes.c_uint32() for _ in range(3)]
    answer_port, mac = ctypes.c_uint16(), (ctypes.c_uint8 * 6)()
    if lan.dsoLANModeGetIPAddr(slot, *[ctypes.byref(w) for w in words], ctypes.byref(answer_port), mac) == 0:
        lan.dsoLANClose(slot)
        raise DeviceNotFound(f"no answer from {address}:{port}")
    return Instrument(1, slot, f"LAN {address}:{port}", profile)
