"""kvscope: the KV USB/LAN oscilloscope from Python.

    import kvscope
    with kvscope.open_usb(0) as scope:
        record = scope.capture(channels=(1, 2), time_base=18, length=10240)
        print(record.sample_rate_hz, record.volts.shape, record.time[0])

Volts and seconds come from the SDK's instrument profile (see profile.py).
Every failure raises a KvError subclass that names the call that failed."""

from .errors import (CaptureTimeout, CommandFailed, DeviceNotFound, KvError, LibraryNotFound,
                     NotSupported)
from .instrument import (STATES, Capture, CaptureSettings, Instrument, StreamChunk, find_usb,
                         open_lan, open_usb)
from .profile import Profile, ProfileError, load_profile

__all__ = [
    "CaptureTimeout", "CommandFailed", "DeviceNotFound", "KvError", "LibraryNotFound", "NotSupported",
    "STATES", "Capture", "CaptureSettings", "Instrument", "StreamChunk", "find_usb", "open_lan",
    "open_usb", "Profile", "ProfileError", "load_profile",
]
