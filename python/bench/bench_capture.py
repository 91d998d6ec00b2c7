"""Benchmark: a 1,048,576-sample four-channel capture in volts through the
Python package (Instrument.capture, then Record.volts as float32 numpy
arrays) beside the same capture through the C calls alone (kv_capture and
kv_record_volts into preallocated float buffers, called through ctypes with
no Python work between them). Runs against kvsim, alternating the two so
both see the same load; prints the medians and the ratio (target: at most
1.05).

    KVSIM=<kvsim> PYTHONPATH=<build>/python /usr/bin/python3 python/bench/bench_capture.py [REPEATS]
"""

import ctypes
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import kvscope
from kvscope import _clib

LENGTH = 1048576
CHANNELS = 4


def start_kvsim(folder):
    process = subprocess.Popen([os.environ["KVSIM"], "--dir", folder, "--port", "0"],
                               stdout=subprocess.PIPE, text=True)
    if not re.search(r"udp=127\.0\.0\.1:(\d+)", process.stdout.readline()):
        process.kill()
        sys.exit("kvsim did not get ready")
    os.environ["KV_DEVICE_DIR"] = folder
    return process


def timed_alternately(functions, repeats):
    """Runs the functions in turn, first one first then the other (so neither
    always follows the other); (fastest, median) seconds of each."""
    times = [[] for _ in functions]
    pairs = list(zip(functions, times))
    for round_number in range(repeats):
        for function, into in pairs if round_number % 2 == 0 else reversed(pairs):
            start = time.perf_counter()
            function()
            into.append(time.perf_counter() - start)
    return [(min(t), statistics.median(t)) for t in times]


def c_volts(record, buffers):
    """kv_record_volts per channel into preallocated buffers."""
    for channel, buffer in enumerate(buffers):
        if _clib.lib().kv_record_volts(record, channel, 0, LENGTH, buffer) != 0:
            raise RuntimeError("kv_record_volts failed")


def python_volts(record_pointer):
    """What the package adds on a record the library holds: the Record
    object, its metadata and new float32 arrays."""
    record = kvscope.Record(record_pointer)
    volts = record.volts
    record._pointer = None  # the pointer stays the caller's
    return volts


def c_capture(handle, buffers):
    """kv_capture and kv_record_volts per channel, as a C program calls them."""
    library = _clib.lib()
    record = _clib.RECORD()
    if library.kv_capture(handle, ctypes.byref(record)) != 0:
        raise RuntimeError("kv_capture failed")
    try:
        c_volts(record, buffers)
    finally:
        library.kv_record_free(record)


def python_capture(scope):
    record = scope.capture()
    volts = record.volts
    record.close()
    return volts


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    with tempfile.TemporaryDirectory() as folder:
        sim = start_kvsim(os.path.join(folder, "dev"))
        try:
            with kvscope.open("usb:0") as scope:
                chosen = scope.configure(channels=(1, 2, 3, 4), length=LENGTH,
                                         rate=max(scope.sample_rate_steps()),
                                         sweep="auto", trigger_timeout=0.05)
                volts = python_capture(scope)  # warms both paths up
                assert volts.shape == (CHANNELS, LENGTH)
                arrays = [np.empty(LENGTH, dtype=np.float32) for _ in range(CHANNELS)]
                buffers = [a.ctypes.data_as(_clib.f32p) for a in arrays]
                c_capture(scope.handle, buffers)
                captures = timed_alternately(
                    [lambda: c_capture(scope.handle, buffers), lambda: python_capture(scope)],
                    repeats)
                record = _clib.RECORD()
                if _clib.lib().kv_capture(scope.handle, ctypes.byref(record)) != 0:
                    raise RuntimeError("kv_capture failed")
                conversions = timed_alternately(
                    [lambda: c_volts(record, buffers), lambda: python_volts(record.value)],
                    repeats * 3)
                _clib.lib().kv_record_free(record)
        finally:
            sim.terminate()
            sim.wait()
    print(f"capture of {LENGTH} samples x {CHANNELS} channels in volts at "
          f"{chosen.sample_rate_hz:g} Sa/s, alternating:")
    report(f"whole capture, {repeats} runs each",
           "C calls (kv_capture + kv_record_volts)", "Python (capture() + .volts)", captures)
    report(f"volts of one held record, {repeats * 3} runs each",
           "C calls (kv_record_volts x 4)", "Python (Record + .volts)", conversions,
           target=None)


def report(title, c_label, python_label, results, target=1.05):
    (c_min, c_median), (py_min, py_median) = results
    print(f"  {title}:")
    print(f"    {c_label}: fastest {c_min * 1000:.1f} ms, median {c_median * 1000:.1f} ms")
    print(f"    {python_label}: fastest {py_min * 1000:.1f} ms, median {py_median * 1000:.1f} ms")
    ratio = f"    ratio Python / C: fastest {py_min / c_min:.3f}, median {py_median / c_median:.3f}"
    if target is None:
        # New arrays against the C side's reused buffers: what the package adds, not a target.
        print(f"{ratio} (the package adds {(py_median - c_median) * 1000:.2f} ms)")
    else:
        print(f"{ratio} (target <= {target})")

if __name__ == "__main__":
    main()
