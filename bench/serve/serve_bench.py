#!/usr/bin/env python3
"""kvscope serve measured against kvsim on this machine.

1. A 1,048,576-sample record of channel 1 in volts: captured and read
   through the layer directly (kv_capture, kv_record_volts), and through the
   server by a socket client (:SINGle, *OPC?, :WAVeform:DATA? as REAL).
   Samples per second of each, medians of --repeat runs, and their ratio.
2. The same record read over VXI-11 (device_write, device_read in 1 MiB
   pieces) against the raw socket's block: the whole read and the block.
3. Eight clients at once, 500 queries each (*TST?, which asks the
   instrument), over the raw socket and over VXI-11 (a link each): answers
   counted, p50 and p99 latency.

Usage: bench/serve/serve_bench.py [--bin build-bench/bin] [--repeat 5]"""
import argparse
import ctypes
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "serve"))
import kvscope_c  # noqa: E402
import vxi11_client  # noqa: E402

LENGTH = 1048576
CLIENTS = 8
QUERIES = 500


def start(args, env):
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=env)
    return process, process.stdout.readline()


def stop(process):
    process.terminate()
    process.wait(timeout=30)


def direct(bin_dir, repeat):
    library = kvscope_c.Library(bin_dir)
    instrument = library.open("usb:0")
    s = instrument.settings()
    for c in range(1, 4):
        s.channel[c].enabled = 0
    s.record_length, s.sample_rate_hz = LENGTH, 100e6
    instrument.apply(s)
    volts = (ctypes.c_float * LENGTH)()
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        record = ctypes.c_void_p()
        library.check(library.lib.kv_capture(instrument.handle, ctypes.byref(record)),
                      instrument.handle)
        library.check(library.lib.kv_record_volts(record, 0, 0, LENGTH, volts))
        library.lib.kv_record_free(record)
        times.append(time.perf_counter() - started)
    instrument.close()
    return times


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = bytearray()

    def take(self, count):
        self.fill(count)
        data = bytes(self.buffer[:count])
        del self.buffer[:count]
        return data

    def fill(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(max(1 << 16, count - len(self.buffer)))
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk

    def line(self):
        while b"\n" not in self.buffer:
            self.fill(len(self.buffer) + 1)
        end = self.buffer.index(b"\n")
        return self.take(end + 1)[:-1].decode()

    def query(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self.line()


def served(port, repeat):
    client = Client(port)
    client.query(":CHAN2:DISP OFF;:CHAN3:DISP OFF;:CHAN4:DISP OFF;:ACQ:POIN 1048576;"
                 "SRAT 100MHZ;:WAV:SOUR CHAN1;FORM REAL;:SYST:ERR?")
    times, transfers = [], []
    for _ in range(repeat):
        started = time.perf_counter()
        assert client.query(":SING;*OPC?") == "1"
        captured = time.perf_counter()
        client.sock.sendall(b":WAV:DATA?\n")
        assert client.take(1) == b"#"
        count = int(client.take(int(client.take(1))))
        volts = memoryview(client.take(count)).cast("f")  # little-endian like this host
        assert client.take(1) == b"\n" and len(volts) == LENGTH
        times.append(time.perf_counter() - started)
        transfers.append(time.perf_counter() - captured)
    return times, transfers


def over_vxi11(port, repeat):
    core = vxi11_client.Core(port)
    lid = core.create_link("inst0")[1]
    core.query(lid, ":CHAN2:DISP OFF;:CHAN3:DISP OFF;:CHAN4:DISP OFF;:ACQ:POIN 1048576;"
                    "SRAT 100MHZ;:WAV:SOUR CHAN1;FORM REAL;:SYST:ERR?")
    times, transfers = [], []
    for _ in range(repeat):
        started = time.perf_counter()
        assert core.query(lid, ":SING;*OPC?") == b"1\n"
        captured = time.perf_counter()
        block = core.query(lid, ":WAV:DATA?")
        assert len(block) == 4 * LENGTH + 10
        times.append(time.perf_counter() - started)
        transfers.append(time.perf_counter() - captured)
    core.close()
    return times, transfers


class Vxi11Querier:
    def __init__(self, port):
        self.core = vxi11_client.Core(port)
        self.lid = self.core.create_link("inst0")[1]

    def query(self, text):
        return self.core.query(self.lid, text).decode().rstrip("\n")


def latency(connect):
    results, lost = [], []

    def run():
        client = connect()
        for _ in range(QUERIES):
            started = time.perf_counter()
            answer = client.query("*TST?")
            results.append(time.perf_counter() - started)
            if answer != "0":
                lost.append(answer)

    threads = [threading.Thread(target=run) for _ in range(CLIENTS)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, lost, time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build-bench", "bin"))
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, KV_DEVICE_DIR=os.path.join(folder, "dev"))
        os.environ["KV_DEVICE_DIR"] = env["KV_DEVICE_DIR"]
        sim, _ = start([os.path.join(options.bin, "kvsim"), "--dir", env["KV_DEVICE_DIR"],
                        "--port", "0"], env)
        try:
            direct_times = direct(options.bin, options.repeat)
            server, ready = start([os.path.join(options.bin, "kvscope"), "serve", "usb:0", "--port",
                                   "0"], env)
            port = int(re.search(r":(\d+)$", ready.strip()).group(1))
            vxi11_port = int(re.search(r":(\d+)$", server.stdout.readline().strip()).group(1))
            try:
                served_times, transfers = served(port, options.repeat)
                vxi11_times, vxi11_transfers = over_vxi11(vxi11_port, options.repeat)
                rates = [("raw socket", latency(lambda: Client(port))),
                         ("VXI-11", latency(lambda: Vxi11Querier(vxi11_port)))]
            finally:
                stop(server)
        finally:
            stop(sim)
    d, s = statistics.median(direct_times), statistics.median(served_times)
    print(f"record of {LENGTH} samples, channel 1 in volts, median of {options.repeat}:")
    print(f"  layer directly     {d * 1e3:8.1f} ms  {LENGTH / d / 1e6:7.2f} MS/s")
    print(f"  through the server {s * 1e3:8.1f} ms  {LENGTH / s / 1e6:7.2f} MS/s  "
          f"({d / s * 100:.1f} % of direct)")
    t = statistics.median(transfers)
    print(f"  of which :WAVeform:DATA? (4 MiB REAL block) {t * 1e3:.1f} ms, {LENGTH * 4 / t / 1e6:.0f} MB/s")
    v, vt = statistics.median(vxi11_times), statistics.median(vxi11_transfers)
    print(f"  over VXI-11        {v * 1e3:8.1f} ms  {LENGTH / v / 1e6:7.2f} MS/s  "
          f"({s / v * 100:.1f} % of the raw socket)")
    print(f"  of which the block over VXI-11 {vt * 1e3:.1f} ms, {LENGTH * 4 / vt / 1e6:.0f} MB/s "
          f"({t / vt * 100:.1f} % of the raw socket's throughput)")
    for name, (answers, lost, wall) in rates:
        answers.sort()
        p50 = answers[len(answers) // 2]
        p99 = answers[min(len(answers) - 1, int(len(answers) * 0.99))]
        print(f"{CLIENTS} clients x {QUERIES} *TST? queries over the {name}: {len(answers)} answered, "
              f"{len(lost)} lost, p50 {p50 * 1e3:.2f} ms, p99 {p99 * 1e3:.2f} ms, "
              f"{len(answers) / wall:.0f} queries/s")


if __name__ == "__main__":
    main()
