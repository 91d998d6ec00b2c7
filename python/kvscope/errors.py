"""Exceptions. A failed library call raises the KvError subclass of its
status; the exception carries the status, its text (kv_strerror) and the
detail the library kept of the failure (kv_last_error)."""

import enum
from typing import Dict, Optional, Type


class Status(enum.IntEnum):
    """kv_status: what a library call returns."""
    OK = 0
    ARGUMENT = 1
    RANGE = 2
    NOT_FOUND = 3
    BUSY = 4
    GONE = 5
    REFUSED = 6
    TIMEOUT = 7
    DATA = 8
    NO_MEMORY = 9
    IO = 10
    UNSUPPORTED = 11
    ABORTED = 12
    BUFFER = 13
    PROTOCOL = 14
    NO_SIGNAL = 15


class KvError(Exception):
    """Base of every error the package raises.

    Attributes: status (the library's kv_status, None where the library was
    not called), reason (the status text) and detail (which call, which
    instrument, what was expected)."""

    def __init__(self, message: str, status: Optional[int] = None, reason: str = "",
                 detail: str = ""):
        super().__init__(message)
        self.status = status
        self.reason = reason
        self.detail = detail


class LibraryNotFound(KvError):
    """libkvscope could not be loaded."""


class ArgumentError(KvError, ValueError):
    """A bad address, name or argument."""


class RangeError(KvError, ValueError):
    """A value outside what the instrument can do."""


class NotFound(KvError):
    """No instrument at the address."""


class Busy(KvError):
    """Another program holds the instrument."""


class Gone(KvError):
    """The instrument stopped answering: vanished, unplugged or off."""


class Refused(KvError):
    """The instrument did not take a command."""


class Timeout(KvError):
    """No trigger came (normal sweep) or a record never finished."""


class DataError(KvError):
    """What was read is inconsistent (short or lost data, settings lost)."""


class FileError(KvError):
    """A file could not be read or written."""


class Unsupported(KvError):
    """Not available over this link (flash over LAN or TCP)."""


class Aborted(KvError):
    """The call was aborted, or a stream callback stopped the stream."""


class ProtocolError(KvError):
    """A served instrument answered something that is not our protocol."""


class NoSignal(KvError):
    """Autoset found no signal on any input."""


# kv_status value -> exception class.
STATUS_ERRORS: Dict[Status, Type[KvError]] = {
    Status.ARGUMENT: ArgumentError,
    Status.RANGE: RangeError,
    Status.NOT_FOUND: NotFound,
    Status.BUSY: Busy,
    Status.GONE: Gone,
    Status.REFUSED: Refused,
    Status.TIMEOUT: Timeout,
    Status.DATA: DataError,
    Status.NO_MEMORY: KvError,
    Status.IO: FileError,
    Status.UNSUPPORTED: Unsupported,
    Status.ABORTED: Aborted,
    Status.BUFFER: KvError,
    Status.PROTOCOL: ProtocolError,
    Status.NO_SIGNAL: NoSignal,
}


def error_for(status: int, reason: str, detail: str) -> KvError:
    """The exception of a failed call: 'reason: detail', or the reason alone."""
    message = f"{reason}: {detail}" if detail else reason
    try:
        status = Status(status)
    except ValueError:
        pass  # a status this package does not know: kept as the number
    return STATUS_ERRORS.get(status, KvError)(message, status, reason, detail)
