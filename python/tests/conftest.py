"""Fixtures: a kvsim program on a private device folder and a free UDP port.

The kvsim program is $KVSIM, else `kvsim` beside the libraries' bin/ folder
($KVSCOPE_LIB_DIR/../bin), else on PATH."""

import os
import re
import shutil
import signal
import subprocess
import time

import pytest

READY = re.compile(r"udp=127\.0\.0\.1:(\d+)")


def kvsim_program():
    candidates = [os.environ.get("KVSIM")]
    if os.environ.get("KVSCOPE_LIB_DIR"):
        lib_dir = os.environ["KVSCOPE_LIB_DIR"]
        candidates += [os.path.join(lib_dir, "..", "bin", "kvsim"), os.path.join(lib_dir, "kvsim")]
    candidates.append(shutil.which("kvsim"))
    for path in candidates:
        if path and os.access(path, os.X_OK):
            return path
    pytest.fail("kvsim not found: set KVSIM to the kvsim program")


class Kvsim:
    def __init__(self, tmp_path, args):
        self.device_dir = str(tmp_path / "dev")
        self.process = subprocess.Popen(
            [kvsim_program(), "--dir", self.device_dir, "--port", "0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = READY.search(line)
        if not match:
            self.stop()
            pytest.fail(f"kvsim did not get ready: {line!r} {self.process.stderr.read()}")
        self.port = int(match.group(1))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def start_kvsim(tmp_path, monkeypatch):
    """start_kvsim(*args) runs kvsim with extra arguments and points the
    libraries' device folder at it; it is stopped after the test."""
    started = []

    def start(*args):
        sim = Kvsim(tmp_path, args)
        started.append(sim)
        monkeypatch.setenv("KV_DEVICE_DIR", sim.device_dir)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def kvsim(start_kvsim):
    return start_kvsim("--ch1", "sine:1k:2")


@pytest.fixture
def empty_device_dir(tmp_path, monkeypatch):
    folder = tmp_path / "no-devices"
    folder.mkdir(mode=0o700)
    monkeypatch.setenv("KV_DEVICE_DIR", str(folder))
    return folder


def wait_until(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False
