"""Instrument settings in volts, seconds and hertz, and how keyword arguments
map onto them. The library validates every value and picks the nearest step
the instrument has; this module only carries values across."""

import dataclasses
import numbers
from typing import Dict, Mapping, Tuple, Union

from . import _clib
from ._call import real, whole
from .errors import ArgumentError

CHANNEL_NUMBERS = tuple(range(1, _clib.CHANNELS + 1))
EDGES = {"rising": 0, "falling": 1}
SWEEPS = {"auto": 0, "normal": 1}
PerChannel = Union[float, Mapping[int, float]]


def pick(what: str, name: str, table: Mapping[str, int]) -> int:
    """The value of `name` in `table`; an error that lists the choices."""
    if name not in table:
        raise ArgumentError(f"{what} {name!r}: choose one of {', '.join(table)}")
    return table[name]


def name_of(table: Mapping[str, int], value: int) -> str:
    return next((k for k, v in table.items() if v == value), str(value))


@dataclasses.dataclass(frozen=True)
class Settings:
    """What the instrument is set to. Channels are numbered 1 to 4; the
    per-channel values are keyed by channel number."""

    channels: Tuple[int, ...]          # the channels switched on
    volts_per_div: Dict[int, float]
    offset_v: Dict[int, float]         # the volts at the screen's centre line is -offset
    sample_rate_hz: float
    seconds_per_div: float
    record_length: int                 # samples per channel, delivered exactly
    trigger_source: int
    trigger_edge: str                  # "rising" or "falling"
    trigger_level_v: float
    trigger_position: float            # percent of the record before the trigger
    sweep: str                         # "auto" (forced after trigger_timeout_s) or "normal"
    trigger_timeout_s: float
    peak_detect: bool
    averages: int = 1                  # records averaged into each capture
    probe: Dict[int, float] = dataclasses.field(default_factory=dict)  # attenuation per channel

    @classmethod
    def from_struct(cls, s: _clib.SettingsStruct) -> "Settings":
        return cls(
            channels=tuple(c for c in CHANNEL_NUMBERS if s.channel[c - 1].enabled),
            volts_per_div={c: s.channel[c - 1].volts_per_div for c in CHANNEL_NUMBERS},
            offset_v={c: s.channel[c - 1].offset_v for c in CHANNEL_NUMBERS},
            sample_rate_hz=s.sample_rate_hz, seconds_per_div=s.seconds_per_div,
            record_length=s.record_length, trigger_source=s.trigger_source + 1,
            trigger_edge=name_of(EDGES, s.trigger_edge), trigger_level_v=s.trigger_level_v,
            trigger_position=s.trigger_position, sweep=name_of(SWEEPS, s.sweep),
            trigger_timeout_s=s.trigger_timeout_s, peak_detect=bool(s.peak_detect),
            averages=max(s.averages, 1),
            probe={c: s.probe[c - 1] or 1.0 for c in CHANNEL_NUMBERS})


def per_channel(name: str, value: PerChannel) -> Dict[int, float]:
    """A number for every channel, or {channel: number} for some."""
    if isinstance(value, Mapping):
        return {whole(f"{name} channel", c, 1, _clib.CHANNELS): real(name, v)
                for c, v in value.items()}
    number = real(name, value)
    return {c: number for c in CHANNEL_NUMBERS}


def channel_list(value) -> Tuple[int, ...]:
    if isinstance(value, numbers.Integral):
        value = (value,)
    try:
        return tuple(sorted({whole("channel", c, 1, _clib.CHANNELS) for c in value}))
    except TypeError:
        raise ArgumentError(f"channels must be channel numbers 1 to 4, got {value!r}") from None


def apply_channels(s, value) -> None:
    on = channel_list(value)
    for c in CHANNEL_NUMBERS:
        s.channel[c - 1].enabled = int(c in on)


def apply_vdiv(s, value) -> None:
    for c, v in per_channel("vdiv", value).items():
        s.channel[c - 1].volts_per_div = v


def apply_offset(s, value) -> None:
    for c, v in per_channel("offset", value).items():
        s.channel[c - 1].offset_v = v


def apply_probe(s, value) -> None:
    for c, v in per_channel("probe", value).items():
        s.probe[c - 1] = v


def apply_rate(s, value) -> None:
    s.sample_rate_hz = real("rate", value)


def apply_tdiv(s, value) -> None:
    s.sample_rate_hz = 0.0
    s.seconds_per_div = real("tdiv", value)


def setter(field: str, convert):
    def apply(s, value):
        setattr(s, field, convert(value))
    return apply


# Keyword -> how it changes the settings struct.
KEYWORDS = {
    "channels": apply_channels,
    "vdiv": apply_vdiv,
    "offset": apply_offset,
    "rate": apply_rate,
    "tdiv": apply_tdiv,
    "length": setter("record_length", lambda v: whole("length", v, 1)),
    "trigger": setter("trigger_source", lambda v: whole("trigger", v, 1, _clib.CHANNELS) - 1),
    "edge": setter("trigger_edge", lambda v: pick("edge", v, EDGES)),
    "level": setter("trigger_level_v", lambda v: real("level", v)),
    "position": setter("trigger_position", lambda v: real("position", v)),
    "sweep": setter("sweep", lambda v: pick("sweep", v, SWEEPS)),
    "trigger_timeout": setter("trigger_timeout_s", lambda v: real("trigger_timeout", v)),
    "peak_detect": setter("peak_detect", lambda v: int(bool(v))),
    "probe": apply_probe,
    "average": setter("averages", lambda v: whole("average", v, 1, 1024)),
}


def apply(s: _clib.SettingsStruct, changes: Mapping[str, object]) -> None:
    """Writes keyword changes into `s`:
    channels (numbers 1..4), vdiv and offset (volts: one for all channels or
    {channel: volts}), rate (Sa/s) or tdiv (s/div), length (samples),
    trigger (channel), edge ("rising"/"falling"), level (volts), position
    (percent before the trigger), sweep ("auto"/"normal"), trigger_timeout
    (seconds), peak_detect (bool), probe (attenuation: one for all channels
    or {channel: factor}; every volt figure is then at the probe tip),
    average (records averaged into each capture, 1 to 1024)."""
    unknown = sorted(set(changes) - set(KEYWORDS))
    if unknown:
        raise ArgumentError(f"unknown setting {', '.join(unknown)}: the settings are "
                            f"{', '.join(KEYWORDS)}")
    if "rate" in changes and "tdiv" in changes:
        raise ArgumentError("give the time base as rate or as tdiv, not both")
    for keyword, value in changes.items():
        KEYWORDS[keyword](s, value)
