"""Calling the library: a non-zero status becomes the exception of its status,
and Python values that the C types cannot hold are refused before the call."""

import numbers
import os
from typing import Optional

from . import _clib
from .errors import ArgumentError, KvError, RangeError, error_for

UINT32_MAX = 2**32 - 1


def check(status: int, handle: Optional[int] = None) -> None:
    """Raises the exception of `status` unless it is 0, with the detail of
    the handle's last failure."""
    if status == 0:
        return
    raise failure(status, handle)


def failure(status: int, handle: Optional[int] = None) -> KvError:
    """The exception of a failed call. Calls without a handle (records,
    files, opening) leave their detail with the calling thread."""
    library = _clib.lib()
    reason = library.kv_strerror(status).decode("utf-8", "replace")
    detail = library.kv_last_error(handle or None).decode("utf-8", "replace")
    return error_for(status, reason, detail)


def whole(name: str, value, low: int = 0, high: int = UINT32_MAX) -> int:
    """`value` as an int in low..high; a clear error for anything else
    (a float with a fraction, a negative count, a string)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        if isinstance(value, numbers.Real) and float(value).is_integer():
            value = int(value)
        else:
            raise ArgumentError(f"{name} must be a whole number, got {value!r}")
    if not low <= value <= high:
        raise RangeError(f"{name} must be from {low} to {high}, got {value}")
    return int(value)


def real(name: str, value) -> float:
    """`value` as a float; a clear error for anything that is not a number."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ArgumentError(f"{name} must be a number, got {value!r}")
    return float(value)


def text(name: str, value) -> bytes:
    """`value` (str or path-like) as bytes for a char* argument."""
    try:
        return os.fsencode(value)
    except TypeError:
        raise ArgumentError(f"{name} must be a string or a path, got {value!r}") from None
