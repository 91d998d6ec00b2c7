"""Fixtures: a kvsim program on a private device folder and a free UDP port.

The kvsim program is $KVSIM, else `kvsim` beside libkvscope (a build tree's
bin/) or in the bin/ folder of its prefix, else on PATH. kvscope, for the
tests that run it beside the package, is found the same way ($KVSCOPE)."""

import os
import re
import shutil
import signal
import subprocess
import time

import pytest

from kvscope import _clib

READY = re.compile(r"udp=127\.0\.0\.1:(\d+)")


def program(name):
    """The program `name` (kvsim, kvscope) of the SDK the package loaded."""
    library_dir = os.path.dirname(os.path.abspath(_clib.lib()._name))
    candidates = [os.environ.get(name.upper()), os.path.join(library_dir, name),
                  os.path.join(library_dir, "..", "bin", name),
                  os.path.join(library_dir, "..", "..", "bin", name), shutil.which(name)]
    for path in candidates:
        if path and os.access(path, os.X_OK):
            return path
    pytest.fail(f"{name} not found: set {name.upper()} to the {name} program")


def kvsim_program():
    return program("kvsim")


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


@pytest.fixture(params=["usb", "lan"])
def link(request, kvsim):
    """The address of the kvsim instrument over USB, then over LAN."""
    return "usb:0" if request.param == "usb" else f"lan:127.0.0.1:{kvsim.port}"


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
