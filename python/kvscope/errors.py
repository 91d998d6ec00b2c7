"""Exceptions: every failed library call raises one that names the call."""


class KvError(Exception):
    """Base of every error the package raises."""


class LibraryNotFound(KvError):
    """A shared library of the SDK could not be loaded."""


class DeviceNotFound(KvError):
    """No instrument answers at the USB index or LAN address."""


class CommandFailed(KvError):
    """A library call returned 0: the instrument was not reached or refused the transfer."""

    def __init__(self, call, what):
        super().__init__(f"{what} failed: {call} returned 0 (instrument not reached or transfer refused)")
        self.call = call


class CaptureTimeout(KvError):
    """The instrument never finished a record."""


class NotSupported(KvError):
    """The operation does not exist on this link."""
