"""What the tests of kvscope serve share: the programs under test started
and stopped, and a plain socket client.

KVSCOPE_BIN names the folder with kvscope, kvsim and libkvscope.so."""
import os
import re
import signal
import socket
import subprocess

import pytest
import pyvisa

BIN = os.environ.get("KVSCOPE_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
READY = re.compile(r"on (\S+):(\d+)$")


class Process:
    def __init__(self, args, env=None):
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env)
        self.first_line = self.process.stdout.readline().strip()

    def stop(self, sig=signal.SIGTERM, timeout=15):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise
        return self.process.returncode

    def stderr(self):
        return self.process.stderr.read()


@pytest.fixture
def kvsim(tmp_path):
    sim = Process([os.path.join(BIN, "kvsim"), "--dir", str(tmp_path / "dev"), "--port", "0"])
    assert "ready" in sim.first_line, sim.first_line
    env = dict(os.environ, KV_DEVICE_DIR=str(tmp_path / "dev"))
    yield env
    sim.stop()


@pytest.fixture
def serve(kvsim):
    """serve(*args) starts `kvscope serve usb:0 --port 0 ARGS` and gives its port."""
    started = []

    def start(*args):
        server = Process([os.path.join(BIN, "kvscope"), "serve", "usb:0", "--port", "0", "--no-vxi11",
                          *args],
                         env=kvsim)
        match = READY.search(server.first_line)
        assert match, server.first_line + server.stderr()
        server.port = int(match.group(2))
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


def visa(port):
    manager = pyvisa.ResourceManager("@py")
    instrument = manager.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                                       read_termination="\n", write_termination="\n")
    instrument.timeout = 30000
    return instrument


class Raw:
    """A plain socket client: sends bytes, reads answer lines."""

    def __init__(self, port, source=None):
        self.sock = socket.socket()
        if source:
            self.sock.bind((source, 0))
        self.sock.settimeout(30)
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def exact(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def block(self):
        """A definite-length block's payload, and its newline checked."""
        assert self.exact(1) == b"#"
        digits = int(self.exact(1))
        payload = self.exact(int(self.exact(digits)))
        assert self.exact(1) == b"\n"
        return payload

    def query(self, text):
        self.send(text.encode() + b"\n")
        return self.line()

    def close(self):
        self.sock.close()


@pytest.fixture
def sims(tmp_path):
    """Two simulated instruments, usb:0 and usb:1 (serials SIM00000, SIM00001)."""
    env = dict(os.environ, KV_DEVICE_DIR=str(tmp_path / "dev"))
    started = [Process([os.path.join(BIN, "kvsim"), "--index", str(i), "--port", "0"], env=env)
               for i in range(2)]
    for sim in started:
        assert "ready" in sim.first_line, sim.first_line
    env["sims"] = started
    yield env
    for sim in started:
        sim.stop()


class Served:
    """`kvscope serve usb:0 usb:1 --port 0 ARGS`: raw ports, the VXI-11 port."""

    def __init__(self, env, *args, addresses=("usb:0", "usb:1")):
        run_env = {k: v for k, v in env.items() if k != "sims"}
        self.process = Process([os.path.join(BIN, "kvscope"), "serve", *addresses, "--port", "0",
                                *args], env=run_env)
        lines = [self.process.first_line] + [self.process.process.stdout.readline().strip()
                                             for _ in addresses[1:]]
        self.raw = [int(re.search(r"on \S+:(\d+)$", line).group(1)) for line in lines]
        self.vxi11 = None
        if "--no-vxi11" not in args:
            line = self.process.process.stdout.readline().strip()
            self.vxi11 = int(re.search(r"VXI-11 inst0\S* on \S+:(\d+)$", line).group(1))

    def stop(self):
        self.process.stop()
        return self.process.stderr()


@pytest.fixture
def served(sims):
    started = []

    def start(*args, **kwargs):
        server = Served(sims, *args, **kwargs)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()
