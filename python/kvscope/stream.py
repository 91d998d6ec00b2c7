"""Roll and scan streams: every chunk to a Python callback, or as an iterator.

The iterator runs the library's stream on a worker thread and hands chunks
over through an unbounded queue, so a slow consumer never makes the
instrument lose samples; leaving the loop early stops the stream cleanly
(roll mode is switched off by the library)."""

import ctypes
import dataclasses
import queue
import threading
from typing import Callable, Iterator, Optional, Tuple

import numpy as np

from . import _clib
from ._call import check, whole
from .errors import Status
from .record import RecordInfo
from .settings import pick

KINDS = {"roll": 1, "scan": 2}
STOP = 1
MAX_SAMPLES = 2**64 - 1


@dataclasses.dataclass(frozen=True)
class Chunk:
    """Samples first .. first+count-1 of a stream; arrays are (channels, count)."""

    first: int
    codes: np.ndarray     # uint16 codes 0..255
    volts: np.ndarray     # float32 volts
    gaps: int             # chunks lost so far
    info: RecordInfo      # the stream's metadata (rate, scales)

    @property
    def count(self) -> int:
        return self.codes.shape[1]

    @property
    def channels(self) -> Tuple[int, ...]:
        return self.info.channels

    @property
    def time(self) -> np.ndarray:
        """Seconds of each sample from the stream's first sample."""
        return self.info.time_axis(self.first, self.count)


@dataclasses.dataclass(frozen=True)
class StreamResult:
    info: Optional[RecordInfo]
    samples: int   # per channel, delivered
    gaps: int      # chunk reads that failed: one chunk lost each
    stopped: bool  # ended early by the callback or abort()


def copy_chunk(chunk: "_clib.ChunkStruct", info: RecordInfo) -> Chunk:
    rows = [c - 1 for c in info.channels]
    count = chunk.count
    codes = np.empty((len(rows), count), dtype=np.uint16)
    volts = np.empty((len(rows), count), dtype=np.float32)
    for i, c in enumerate(rows):
        if count:
            codes[i] = np.ctypeslib.as_array(chunk.codes[c], (count,))
            volts[i] = np.ctypeslib.as_array(chunk.volts[c], (count,))
    return Chunk(chunk.first, codes, volts, chunk.gaps, info)


def request(kind: str, samples: int) -> Tuple[int, int]:
    """The stream kind's code and the sample count, checked."""
    return pick("stream", kind, KINDS), whole("samples", samples, 1, MAX_SAMPLES)


def run(handle: int, kind: str, samples: int, deliver: Callable[[Chunk], object]) -> StreamResult:
    """Runs one stream on this thread; `deliver` gets every chunk and returns
    a true value to stop. An exception in `deliver` stops the stream and is
    raised once it has ended."""
    code, count = request(kind, samples)
    info_struct, stats = _clib.RecordInfoStruct(), _clib.StreamStatsStruct()
    failure = []
    info_box = []

    def on_chunk(_user, chunk_pointer):
        try:
            if not info_box:
                info_box.append(RecordInfo.from_struct(info_struct))
            return STOP if deliver(copy_chunk(chunk_pointer.contents, info_box[0])) else 0
        except BaseException as error:  # raised again on the calling thread
            failure.append(error)
            return STOP

    callback = _clib.CHUNK_FN(on_chunk)
    status = _clib.lib().kv_stream(handle, code, count, callback, None,
                                   ctypes.byref(info_struct), ctypes.byref(stats))
    if failure:
        raise failure[0]
    stopped = status == Status.ABORTED
    if not stopped:
        check(status, handle)
    info = info_box[0] if info_box else RecordInfo.from_struct(info_struct)
    return StreamResult(info, stats.samples, stats.gaps, stopped)


END = object()


def iterate(handle: int, kind: str, samples: int, abort: Callable[[], None]) -> Iterator[Chunk]:
    """Chunks of one stream as they arrive; breaking out of the loop (or
    closing the generator) stops the stream through `abort` and waits for it
    to end. The request is checked now, the stream starts on the first next()."""
    request(kind, samples)
    return chunks_of(handle, kind, samples, abort)


def chunks_of(handle: int, kind: str, samples: int, abort: Callable[[], None]) -> Iterator[Chunk]:
    chunks: "queue.SimpleQueue" = queue.SimpleQueue()
    stop = threading.Event()
    outcome = []

    def worker():
        try:
            outcome.append(run(handle, kind, samples, lambda c: chunks.put(c) or stop.is_set()))
        except BaseException as error:
            outcome.append(error)
        finally:
            chunks.put(END)

    thread = threading.Thread(target=worker, name="kvscope-stream", daemon=True)
    thread.start()
    try:
        while True:
            chunk = chunks.get()
            if chunk is END:
                break
            yield chunk
    finally:
        if thread.is_alive():
            stop.set()
            abort()
        thread.join()
    if outcome and isinstance(outcome[0], BaseException):
        raise outcome[0]

