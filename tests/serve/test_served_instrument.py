"""kvscope serve against kvsim: PyVISA (pyvisa-py) as the client nobody here
wrote, the tcp: address of the layer, bad input, several clients, a client
that vanishes mid-block, and the access list.

KVSCOPE_BIN names the folder with kvscope, kvsim and libkvscope.so."""
import ctypes
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time

import pytest
import pyvisa

import kvscope_c
from serve_support import BIN, Raw, kvsim, serve, visa  # noqa: F401 (fixtures)

# A sanitizer build's libkvscope.so cannot be loaded into Python; the tests
# through the C API then run in the plain build only.
needs_c_api = pytest.mark.skipif(os.environ.get("KV_SANITIZED") == "1",
                                 reason="libkvscope.so built with a sanitizer runtime")
LENGTH = 4096


# The settings both paths capture with: channel 1's 2 V sine at 0.5 V/div,
# 4096 samples at 100 MS/s, rising edge at 0 V on channel 1, channel 4 off.
SCPI_SETTINGS = (":CHAN1:DISP ON;SCAL 500 mV;OFFS 0;:CHAN2:DISP ON;SCAL 1;OFFS 0.5;"
                 ":CHAN3:DISP ON;:CHAN4:DISP OFF;:ACQ:POIN 4096;:TIM:SCAL 4.096us;"
                 ":TRIG:EDGE:SOUR CHAN1;SLOP POS;LEV 0;:TRIG:POS 50 PCT;SWE AUTO")


def layer_settings(instrument):
    s = instrument.settings()
    s.channel[0].volts_per_div, s.channel[0].offset_v = 0.5, 0
    s.channel[1].volts_per_div, s.channel[1].offset_v = 1, 0.5
    s.channel[3].enabled = 0
    s.record_length, s.sample_rate_hz = LENGTH, 100e6
    s.trigger_source, s.trigger_edge, s.trigger_level_v, s.trigger_position = 0, 0, 0.0, 50
    return s


def direct_capture(env, channels=(0,)):
    os.environ["KV_DEVICE_DIR"] = env["KV_DEVICE_DIR"]
    library = kvscope_c.Library(BIN)
    instrument = library.open("usb:0")
    try:
        instrument.apply(layer_settings(instrument))
        return instrument.capture(channels, LENGTH)
    finally:
        instrument.close()


@needs_c_api
def test_pyvisa_reads_the_volts_of_a_direct_capture(kvsim, serve):
    volts, codes = direct_capture(kvsim)
    server = serve()
    scope = visa(server.port)
    assert scope.query("*IDN?").startswith("KV,KVSCOPE-usb,SIM00000,")
    scope.write(SCPI_SETTINGS)
    assert scope.query(":SYST:ERR?") == '0,"No error"'
    assert scope.query(":CHAN1:SCAL?;:ACQ:SRAT?;:ACQ:POIN?") == "0.5;100000000;4096"
    scope.write(":SING")
    assert scope.query("*OPC?") == "1"
    scope.write(":WAV:SOUR CHAN1;FORM BYTE")
    served_codes = scope.query_binary_values(":WAV:DATA?", datatype="B", container=list)
    scope.write(":WAV:FORM REAL")
    served_volts = scope.query_binary_values(":WAV:DATA?", datatype="f", container=list)
    assert served_codes == codes[0]
    assert served_volts == volts[0]
    scope.write(":WAV:FORM WORD")
    assert scope.query_binary_values(":WAV:DATA?", datatype="H", container=list) == codes[0]
    scope.write(":WAV:FORM ASC")
    text = scope.query_binary_values(":WAV:DATA?", datatype="s", container=bytes)
    assert [float(v) for v in text.decode().split(",")] == pytest.approx(volts[0], abs=1e-6)

    # The preamble turns the codes into the same volts, and indices into seconds.
    fields = [float(x) for x in scope.query(":WAV:PRE?").split(",")]
    points, xinc, xorigin, yinc, yorigin, yref = (fields[2], fields[4], fields[5], fields[7],
                                                  fields[8], fields[9])
    assert points == LENGTH and xinc == pytest.approx(1e-8)
    assert xorigin == pytest.approx(-LENGTH / 2 * 1e-8, abs=2e-8)
    as_volts = [(c - yref) * yinc + yorigin for c in served_codes]
    assert as_volts == pytest.approx(served_volts, abs=1e-6)

    measured = scope.query(":MEAS:FREQ? CHAN1;:MEAS:VPP? CHAN1").split(";")
    assert float(measured[0]) == pytest.approx(1000, rel=0.02) or LENGTH * 1e-8 < 1e-3
    assert float(measured[1]) == pytest.approx(max(volts[0]) - min(volts[0]), abs=1e-6)
    assert scope.query(":SYST:ERR?") == '0,"No error"'
    scope.close()


@needs_c_api
def test_tcp_address_captures_what_usb_captures(kvsim, serve):
    volts, codes = direct_capture(kvsim)
    server = serve()
    library = kvscope_c.Library(BIN)
    remote = library.open(f"tcp:127.0.0.1:{server.port}")
    try:
        chosen = remote.apply(layer_settings(remote))
        assert chosen.sample_rate_hz == 100e6 and chosen.channel[0].volts_per_div == 0.5
        assert chosen.channel[1].offset_v == pytest.approx(0.5, abs=0.04)
        served_volts, served_codes = remote.capture([0], LENGTH)
        assert served_codes[0] == codes[0]
        assert served_volts[0] == volts[0]

        # A value the instrument cannot take comes back as a range error with the reason.
        wanted = layer_settings(remote)
        wanted.channel[0].volts_per_div = 1000
        with pytest.raises(RuntimeError, match="CH1 volts per division: 1000 V/div is outside"):
            remote.apply(wanted)
    finally:
        remote.close()


@needs_c_api
def test_tcp_address_plays_the_generator(kvsim, serve):
    server = serve()
    library = kvscope_c.Library(BIN)
    remote = library.open(f"tcp:127.0.0.1:{server.port}")
    try:
        played = ctypes.c_double()
        library.check(library.lib.kv_dds_shape(remote.handle, 1, ctypes.c_double(20000.0),
                                               ctypes.c_double(1.0), ctypes.byref(played)),
                      remote.handle)
        assert played.value == pytest.approx(20000, rel=0.01)
        s = remote.settings()
        s.channel[3].volts_per_div = 0.5
        s.record_length, s.sample_rate_hz = LENGTH, 10e6
        s.trigger_source, s.trigger_level_v = 3, 0.0
        remote.apply(s)
        volts, _ = remote.capture([3], LENGTH)
        rising = [i for i in range(1, LENGTH) if volts[3][i - 1] < 0 <= volts[3][i]]
        period = (rising[-1] - rising[0]) / (len(rising) - 1) / 10e6
        assert 1 / period == pytest.approx(20000, rel=0.02)
        assert max(volts[3]) == pytest.approx(1.0, abs=0.1)
    finally:
        remote.close()


# (what is sent, the error :SYSTem:ERRor? reports first)
BAD_INPUTS = [
    (b":FOO:BAR 1", -113),
    (b":CHAN1:SCAL banana", -104),
    (b":CHAN1:SCAL 1.2.3", -121),
    (b":CHAN1:SCAL 2 Hz", -131),
    (b":CHAN1:SCAL 1000", -222),
    (b":CHAN1:OFFS 1e6 V", -222),
    (b":CHAN5:SCAL 1", -114),
    (b":CHAN1:SCAL", -109),
    (b":CHAN1:SCAL 1,2", -108),
    (b":TRIG:SLOP SIDEWAYS", -224),
    (b":TRIG:POS 150", -222),
    (b":SOUR:FREQ 200 MHz", -222),
    (b":WAV:SOUR CHAN9", -222),
    (b":WAV:DATA?", -230),  # no record yet
    (b"\x00\x01\x02\xff\xfe garbage", -101),
    (b":CHAN1:SCAL " + b"9" * 70000, -363),
    (b":SYST:FLASh:WRITe 0", -113),  # flash and calibration are not served
    (b":CALibration:DATA 1,2,3", -113),
    (b":CHAN1:SCAL 1;:TRIG:LEV 100", -222),  # the message's settings go or stay together
]


def test_bad_inputs_give_their_error_and_keep_the_settings(serve):
    server = serve()
    client = Raw(server.port)
    client.send(b":CHAN1:SCAL 0.2;OFFS 0.1;:TRIG:LEV 0.05\n")
    before = client.query(":CHAN1:SCAL?;OFFS?;:TRIG:LEV?;:ACQ:POIN?")
    for data, code in BAD_INPUTS:
        client.send(data + b"\n")
        error = client.query(":SYST:ERR?")
        assert error.startswith(f"{code},"), (data[:40], error)
        assert client.query(":CHAN1:SCAL?;OFFS?;:TRIG:LEV?;:ACQ:POIN?") == before, data[:40]
    assert client.query("*ESR?") != "0"
    assert client.query(":SYST:ERR?") == '0,"No error"'
    client.close()


def test_several_clients_get_only_their_own_answers(serve):
    server = serve()
    failures = []

    def run(index):
        try:
            client = Raw(server.port)
            channel = index % 4 + 1
            for n in range(50):
                answer = client.query(f":WAV:SOUR CHAN{channel};:WAV:SOUR?;*IDN?")
                if not answer.startswith(f"CHAN{channel};KV,"):
                    failures.append((index, n, answer))
                if index == 0 and n % 10 == 0:
                    client.send(b":NOT:A:COMMAND\n")
            errors = client.query(":SYST:ERR:COUN?")
            if errors != ("5" if index == 0 else "0"):
                failures.append((index, "errors", errors))
            client.close()
        except Exception as error:  # reported below, in the test's thread
            failures.append((index, repr(error)))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_a_client_vanishing_mid_block_leaves_the_others_served(serve):
    server = serve()
    client = Raw(server.port)
    client.send(b":ACQ:POIN 1048576;SRAT 100MHZ;:SING;*OPC?\n")
    assert client.line() == "1"
    client.send(b":WAV:FORM REAL;DATA?\n")
    assert client.sock.recv(100)[:1] == b"#"
    client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    client.close()  # reset with megabytes unsent

    other = Raw(server.port)
    assert other.query("*IDN?").startswith("KV,")
    other.send(b":WAV:FORM BYTE;DATA?\n")
    assert len(other.block()) == 1048576
    other.close()


def test_a_peer_outside_allow_is_closed_at_accept(serve):
    server = serve("--allow", "127.0.0.1/32")
    outsider = Raw(server.port, source="127.0.0.2")
    outsider.send(b"*IDN?\n")
    assert "connection refused: not in the allowed networks" in outsider.line()
    with pytest.raises(ConnectionError):
        outsider.line()
    insider = Raw(server.port, source="127.0.0.1")
    assert insider.query("*IDN?").startswith("KV,")
    insider.close()
    server.stop()
    assert re.search(r"refused 127\.0\.0\.2:\d+: not in the allowed networks", server.stderr())


@pytest.mark.parametrize("args, why", [
    (["--listen", "0.0.0.0"], "--allow"),
    (["--listen", "0.0.0.0", "--allow", "10.0.0.7/8"], "bits set"),
    (["--port", "70000"], "port"),
    (["--listen", "localhost"], "not an IP address"),
])
def test_a_bad_command_line_exits_2(kvsim, args, why):
    result = subprocess.run([os.path.join(BIN, "kvscope"), "serve", "usb:0", *args], env=kvsim,
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 2 and why in result.stderr, result.stderr


def test_sigterm_ends_a_waiting_capture_and_closes_cleanly(serve):
    server = serve()
    client = Raw(server.port)
    # A level no signal reaches, in normal sweep: the capture waits for ever.
    client.send(b":TRIG:SWE NORM;:TRIG:EDGE:SOUR CHAN1;:CHAN1:SCAL 1;:TRIG:LEV 4.5;:SING\n")
    assert client.query(":TRIG:STAT?") == "WAIT"
    started = time.monotonic()
    assert server.stop(signal.SIGTERM) == 0
    assert time.monotonic() - started < 10
    assert "stopped" in server.stderr()
    with pytest.raises((ConnectionError, OSError)):
        client.line()
    client.close()


class FakeServer:
    """A TCP peer on 127.0.0.1 that answers every line with the next of `answers`
    (None: close the connection instead)."""

    def __init__(self, answers):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, args=(list(answers),), daemon=True)
        self.thread.start()

    def serve(self, answers):
        connection, _ = self.listener.accept()
        with connection:
            reader = connection.makefile("rb")
            for answer in answers:
                if not reader.readline() or answer is None:
                    return
                connection.sendall(answer)
            reader.readline()

    def close(self):
        self.listener.close()


KV_ERR_NOT_FOUND, KV_ERR_GONE, KV_ERR_PROTOCOL = 3, 5, 14


@needs_c_api
@pytest.mark.parametrize("answers, status", [
    ([b"RIGOL TECHNOLOGIES,DS1104Z,XYZ,00.04\n"], KV_ERR_PROTOCOL),  # another instrument
    ([b"KV,KVSCOPE-usb,SIM1,no versions\n"], KV_ERR_PROTOCOL),
    ([b'-113,"Undefined header"\n'], KV_ERR_PROTOCOL),
    ([b"#15hello\n"], KV_ERR_PROTOCOL),  # a block where a line belongs
    ([None], KV_ERR_GONE),  # closes at the first question
])
def test_tcp_address_refuses_a_peer_that_is_not_our_server(answers, status):
    fake = FakeServer(answers)
    library = kvscope_c.Library(BIN)
    handle = ctypes.c_void_p()
    try:
        assert library.lib.kv_open(f"tcp:127.0.0.1:{fake.port}".encode(), ctypes.byref(handle)) == status
        assert library.lib.kv_last_error(None).decode()
    finally:
        fake.close()


KV_ERR_UNSUPPORTED = 11
SERVED_HELLO = [b'KV,KVSCOPE-usb,SIM1,FPGA1-HW2-USB3;0,"No error"\n', b'STOP;0,"No error"\n']
CHUNK_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@needs_c_api
@pytest.mark.parametrize("call", [
    lambda lib, h: lib.kv_flash_read(h, ctypes.create_string_buffer(524288), None, None),
    lambda lib, h: lib.kv_flash_write(h, ctypes.create_string_buffer(16), ctypes.c_size_t(16), None, None),
    lambda lib, h: lib.kv_calibration_read(h, (ctypes.c_uint16 * 72)()),
    lambda lib, h: lib.kv_stream(h, 1, ctypes.c_uint64(0), CHUNK_FN(lambda user, chunk: 1), None, None, None),
], ids=["flash read", "flash write", "calibration", "roll"])
def test_tcp_address_answers_what_it_cannot_serve_without_asking(call):
    # The fake closes at any question after the hello: a call that asked would be GONE.
    fake = FakeServer(SERVED_HELLO)
    library = kvscope_c.Library(BIN)
    remote = library.open(f"tcp:127.0.0.1:{fake.port}")
    try:
        assert call(library.lib, remote.handle) == KV_ERR_UNSUPPORTED
        assert "not reachable over tcp" in library.lib.kv_last_error(remote.handle).decode()
    finally:
        remote.close()
        fake.close()


@needs_c_api
@pytest.mark.parametrize("address, status", [
    ("tcp:127.0.0.1", 1), ("tcp:127.0.0.1:0", 1), ("tcp:127.0.0.1:99999", 1), ("tcp::5025", 1),
])
def test_tcp_address_must_name_host_and_port(address, status):
    library = kvscope_c.Library(BIN)
    handle = ctypes.c_void_p()
    assert library.lib.kv_open(address.encode(), ctypes.byref(handle)) == status


@needs_c_api
def test_tcp_address_with_nothing_listening_is_not_found():
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    port = unused.getsockname()[1]
    unused.close()
    library = kvscope_c.Library(BIN)
    handle = ctypes.c_void_p()
    assert library.lib.kv_open(f"tcp:127.0.0.1:{port}".encode(), ctypes.byref(handle)) == KV_ERR_NOT_FOUND


def test_run_captures_until_stop_and_lets_other_commands_in(serve):
    server = serve()
    client = Raw(server.port)
    client.send(b":ACQ:POIN 2048;:TRIG:SWE AUTO;:RUN\n")
    other = Raw(server.port)
    # Settings and instrument queries go through between the repeated captures.
    for volts in ("0.5", "1", "2"):
        assert other.query(f":CHAN2:SCAL {volts};:CHAN2:SCAL?;*TST?") == f"{volts};0"
    client.send(b":WAV:SOUR CHAN1;FORM BYTE;DATA?\n")
    assert len(client.block()) == 2048
    assert client.query(":STOP;*OPC?;:TRIG:STAT?") == "1;TD"
    assert client.query(":SYST:ERR?") == '0,"No error"'
    client.close()
    other.close()


def test_reset_restores_defaults_and_forgets_the_record(serve):
    server = serve()
    client = Raw(server.port)
    client.send(b":CHAN1:SCAL 0.2;:ACQ:POIN 1024;:SING;*WAI;:WAV:FORM REAL\n")
    assert client.query(":WAV:POIN?") == "1024"
    assert client.query("*RST;:CHAN1:SCAL?;:ACQ:POIN?;:WAV:FORM?;:TRIG:STAT?") == "1;10000;BYTE;STOP"
    client.send(b":WAV:DATA?\n")
    assert client.query(":SYST:ERR?").startswith("-230,")
    client.close()


def test_stop_and_a_new_single_end_a_capture_waiting_for_ever(serve):
    server = serve()
    waiting = ":TRIG:SWE NORM;:TRIG:EDGE:SOUR CHAN1;:CHAN1:SCAL 1;:TRIG:LEV 4.5;:SING;:TRIG:STAT?"
    client = Raw(server.port)
    assert client.query(waiting) == "WAIT"
    other = Raw(server.port)
    assert other.query(":STOP;*OPC?;:TRIG:STAT?") == "1;STOP"
    assert client.query(waiting) == "WAIT"
    # Settings changed while a capture waits reach the instrument at once.
    assert other.query(":TRIG:SWE AUTO;:TRIG:LEV 0;:SING;*OPC?;:TRIG:STAT?") == "1;TD"
    assert client.query(":SYST:ERR?") == '0,"No error"'
    client.close()
    other.close()


def kvscope_csv(env, address, prefix):
    """The data lines of `kvscope capture ADDRESS` (the '#' lines name the address)."""
    run = subprocess.run([os.path.join(BIN, "kvscope"), "capture", address, "--channels", "1,2",
                          "--vdiv", "1:0.5,2:1", "--rate", "100M", "--record", str(LENGTH),
                          "--out", str(prefix)], env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    with open(f"{prefix}.csv") as f:
        return [line for line in f if not line.startswith("#")]


def test_kvscope_capture_of_a_tcp_address_writes_the_direct_csv(kvsim, serve, tmp_path):
    direct = kvscope_csv(kvsim, "usb:0", tmp_path / "direct")
    server = serve()
    served = kvscope_csv(kvsim, f"tcp:127.0.0.1:{server.port}", tmp_path / "served")
    assert len(direct) == LENGTH + 1  # the column names, then every sample
    assert served == direct
