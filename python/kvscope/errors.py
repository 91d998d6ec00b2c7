"""Exceptions. A failed library call raises the KvError subclass of its
status; the exception carries the status, its text (kv_strerror) and the
detail the library kept of the failure (kv_last_error)."""

from typing import Dict, Optional, Type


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


# kv_status value -> exception class.
STATUS_ERRORS: Dict[int, Type[KvError]] = {
    1: ArgumentError,
    2: RangeError,
    3: NotFound,
    4: Busy,
    5: Gone,
    6: Refused,
    7: Timeout,
    8: DataError,
    9: KvError,
    10: FileError,
    11: Unsupported,
    12: Aborted,
    13: KvError,
    14: ProtocolError,
}


def error_for(status: int, reason: str, detail: str) -> KvError:
    """The exception of a failed call: 'reason: detail', or the reason alone."""
    message = f"{reason}: {detail}" if detail else reason
    return STATUS_ERRORS.get(status, KvError)(message, status, reason, detail)
