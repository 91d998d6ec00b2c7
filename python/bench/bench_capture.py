"""Benchmark: a 1,048,576-sample four-channel record read into numpy through
the package (codes, volts and time axis) beside the bare C call into
preallocated arrays. Runs against kvsim; prints the medians and the share
the package adds (target: at most 5%).

    KVSCOPE_LIB_DIR=<lib> KVSIM=<kvsim> /usr/bin/python3 python/bench/bench_capture.py [REPEATS]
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
from kvscope import _library as lib

LENGTH = 1048576


def start_kvsim(folder):
    process = subprocess.Popen([os.environ["KVSIM"], "--dir", folder, "--port", "0"],
                               stdout=subprocess.PIPE, text=True)
    if not re.search(r"udp=127\.0\.0\.1:(\d+)", process.stdout.readline()):
        process.kill()
        sys.exit("kvsim did not get ready")
    os.environ["KV_DEVICE_DIR"] = folder
    return process


def timed_alternately(functions, repeats):
    """Runs the functions in turn, so all see the same machine load; returns
    (fastest, median) of each."""
    times = [[] for _ in functions]
    for _ in range(repeats):
        for function, into in zip(functions, times):
            start = time.perf_counter()
            function()
            into.append(time.perf_counter() - start)
    return [(min(t), statistics.median(t)) for t in times]


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as folder:
        sim = start_kvsim(os.path.join(folder, "dev"))
        try:
            with kvscope.open_usb(0) as scope:
                settings = kvscope.CaptureSettings(length=LENGTH, time_base=18)
                scope.capture(trigger_timeout=2.0, **settings.__dict__)
                arrays = [np.zeros(LENGTH, dtype=np.uint16) for _ in range(4)]
                pointers = [a.ctypes.data_as(lib.u16p) for a in arrays]
                control = scope._control(settings)
                hard = lib.library("KVHardDll")

                def bare_call(into=pointers):
                    if hard.dsoKVGetData(0, *into, ctypes.byref(control)) != 1:
                        raise RuntimeError("dsoKVGetData failed")

                def bare_call_fresh_arrays():
                    fresh = np.zeros((4, LENGTH), dtype=np.uint16)
                    bare_call([row.ctypes.data_as(lib.u16p) for row in fresh])

                results = timed_alternately(
                    [bare_call, bare_call_fresh_arrays, lambda: scope.read_record(settings)], repeats)
                record = scope.read_record(settings)
                start = time.perf_counter()
                record.volts, record.time
                derived = time.perf_counter() - start
        finally:
            sim.terminate()
            sim.wait()
    print(f"record of {LENGTH} samples x 4 channels, {repeats} runs each, alternating:")
    labels = ("dsoKVGetData into preallocated arrays", "dsoKVGetData into new arrays",
              "kvscope read_record into numpy")
    for kind, index in (("fastest", 0), ("median", 1)):
        base = results[0][index]
        print(f"  {kind}:")
        for label, result in zip(labels, results):
            print(f"    {label}: {result[index] * 1000:.1f} ms ({(result[index] - base) / base * 100:+.1f}%)")
    print(f"  volts and time axis of one record, on first use: {derived * 1000:.1f} ms")


if __name__ == "__main__":
    main()
