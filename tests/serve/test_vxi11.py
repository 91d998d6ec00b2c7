"""kvscope serve over VXI-11 and its portmapper, run in a network namespace
of its own (in_netns.sh): PyVISA-py's INSTR resources and lxi-tools as the
clients nobody here wrote, then the core and abort channels' procedures,
the device lock, bad RPC input and the portmapper through a small RPC
client that can send anything."""
import os
import re
import socket
import struct
import subprocess
import threading

import pytest
import pyvisa

from serve_support import BIN, Process, Raw, Served, served, sims  # noqa: F401 (fixtures)
import vxi11_client as rpc
from vxi11_client import CORE, ABORT, PORTMAPPER, TCP, u32

LENGTH = 4096
WAITING = ":TRIG:SWE NORM;:TRIG:EDGE:SOUR CHAN1;:CHAN1:SCAL 1;:TRIG:LEV 4.5;:SING"


def raw_real(port):
    client = Raw(port)
    client.send(b":WAV:SOUR CHAN1;FORM REAL;DATA?\n")
    data = client.block()
    client.close()
    return data


@pytest.mark.parametrize("resource, index", [("TCPIP::127.0.0.1::INSTR", 0),
                                             ("TCPIP::127.0.0.1::inst1::INSTR", 1)])
def test_pyvisa_instr_reads_the_raw_sockets_record(served, resource, index):
    server = served()
    scope = pyvisa.ResourceManager("@py").open_resource(resource)
    scope.timeout = 30000
    assert f",SIM0000{index}," in scope.query("*IDN?")
    scope.write(f":ACQ:POIN {LENGTH};SRAT 100MHZ;:SING")
    assert scope.query("*OPC?").strip() == "1"
    volts = scope.query_binary_values(":WAV:SOUR CHAN1;FORM REAL;:WAV:DATA?", datatype="f")
    raw = raw_real(server.raw[index])
    assert len(volts) == LENGTH and volts == list(struct.unpack(f"<{LENGTH}f", raw))
    assert scope.query(":SYST:ERR?").strip() == '0,"No error"'
    scope.close()


def test_lxi_tools_query_and_discover_the_served_instruments(served):
    served()
    idn = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True,
                         text=True, timeout=30)
    assert idn.stdout.startswith("KV,KVSCOPE-usb,SIM00000"), idn.stdout + idn.stderr
    found = subprocess.run(["lxi", "discover", "-t", "2"], capture_output=True, text=True,
                           timeout=30)
    assert re.search(r'Found "KV,KVSCOPE-usb,SIM00000.*" on address 127\.0\.0\.1', found.stdout), \
        found.stdout


def test_links_have_their_own_errors_answers_and_status(served):
    server = served()
    core = rpc.Core(server.vxi11)
    error, a, abort_port, max_size = core.create_link("inst0")
    assert error == 0 and abort_port > 0 and max_size >= 1024
    b = core.create_link("INST0")[1]
    assert [core.create_link(name)[0] for name in ("inst2", "inst", "gpib0,1", "inst0x")] == [3] * 4

    assert core.write(a, b":NOT:A:COMMAND")[0] == 0
    assert core.query(a, ":SYST:ERR?").startswith(b'-113,"Undefined header')
    assert core.query(b, ":SYST:ERR?") == b'0,"No error"\n'

    assert core.read(a)[0] == 15  # nothing to read: no answer will come
    core.write(a, b"*IDN?;*IDN?")
    assert core.readstb(a) == (0, 0x10)  # message available
    error, reason, head = core.read(a, count=5)
    assert (error, reason, head) == (0, rpc.REQCNT, b"KV,KV")
    error, reason, rest = core.read(a, flags=rpc.TERMCHRSET, term=ord(";"))
    assert reason == rpc.CHR and rest.endswith(b";")
    error, reason, last = core.read(a)
    assert reason == rpc.REASON_END and last.endswith(b"\n") and core.readstb(a) == (0, 0)

    core.write(a, b"*IDN?")
    assert core.generic(rpc.DEVICE_CLEAR, a) == 0 and core.read(a)[0] == 15
    core.write(a, b"*IDN?")
    core.write(a, b"*IDN?")  # the first answer is never read
    core.query(a, "*IDN?")
    assert core.query(a, ":SYST:ERR?").startswith(b'-410,"Query INTERRUPTED')
    core.write(a, b"*IDN?", flags=0)  # no END: the message is not complete yet
    core.write(a, b"\n", flags=0)
    assert core.read(a)[2].startswith(b"KV,")

    assert core.generic(rpc.DEVICE_TRIGGER, a) == 0
    assert core.call(CORE, 1, rpc.DEVICE_DOCMD, u32(a, 0, 0, 0, 0, 0, 0)).words(1) == (8,)
    for lid in (a, b):
        assert core.destroy(lid) == 0
    assert [core.write(a, b"*IDN?")[0], core.read(a)[0], core.destroy(a)] == [4, 4, 4]
    core.close()


def test_the_device_lock_keeps_other_links_out(served):
    server = served()
    first, second = rpc.Core(server.vxi11), rpc.Core(server.vxi11)
    a, b = first.create_link("inst0")[1], second.create_link("inst0")[1]
    c = second.create_link("inst1")[1]  # another instrument's lock is its own
    assert first.lock(a) == 0
    assert second.write(b, b"*IDN?")[0] == 11
    assert second.write(b, b"*IDN?", flags=rpc.END | rpc.WAITLOCK, lock_timeout=200)[0] == 11
    assert second.lock(b, flags=rpc.WAITLOCK, lock_timeout=200) == 11
    assert second.create_link("inst0", lock=True, lock_timeout=100)[0] == 11
    assert second.query(c, "*IDN?").startswith(b"KV,")
    assert first.query(a, "*IDN?").startswith(b"KV,")
    assert [first.unlock(a), first.unlock(a), second.unlock(b)] == [0, 12, 12]
    assert second.query(b, "*IDN?").startswith(b"KV,")
    first.lock(a)
    first.close()  # a link gone with its connection gives its lock up
    assert second.lock(b, flags=rpc.WAITLOCK, lock_timeout=5000) == 0
    second.close()


def test_unread_answers_of_all_links_are_bounded_together(served):
    server = served()
    core = rpc.Core(server.vxi11)
    a, b = core.create_link("inst0")[1], core.create_link("inst0")[1]
    assert core.query(a, ":ACQ:POIN 1048576;SRAT 100MHZ;:SING;*OPC?") == b"1\n"
    core.write(a, b":WAV:FORM REAL;:WAV:DATA?" + b";DATA?" * 62)  # about 252 MiB, left unread
    core.write(b, b":WAV:FORM REAL;:WAV:DATA?")  # 4 MiB more: past what the links may hold
    assert core.read(b)[0] == 15  # no answer
    assert core.query(b, ":SYST:ERR?").startswith(b'-223,"Too much data')
    assert core.generic(rpc.DEVICE_CLEAR, a) == 0  # the unread answer goes, and its room
    assert len(core.query(b, ":WAV:DATA?")) == 4 * 1048576 + 10
    core.close()


def test_device_abort_ends_a_write_waiting_for_a_capture(served):
    server = served()
    core = rpc.Core(server.vxi11)
    error, lid, abort_port, _ = core.create_link("inst0")
    assert core.query(lid, WAITING + ";:TRIG:STAT?") == b"WAIT\n"
    waiting = threading.Thread(target=core.write, args=(lid, b"*OPC?"))
    waiting.start()
    aborter = rpc.RpcTcp(abort_port)
    assert aborter.call(ABORT, 1, 1, u32(lid)).words(1) == (0,)
    waiting.join(timeout=30)
    assert not waiting.is_alive()
    assert aborter.call(ABORT, 1, 1, u32(999)).words(1) == (4,)
    aborter.close()
    core.close()


@pytest.mark.parametrize("program, version, procedure, args, status", [
    (CORE, 1, 99, b"", 3),                     # PROC_UNAVAIL
    (CORE, 2, 0, b"", 2),                      # PROG_MISMATCH
    (0x20000000, 1, 0, b"", 1),                # PROG_UNAVAIL
    (CORE, 1, rpc.CREATE_LINK, u32(1, 0), 4),  # GARBAGE_ARGS: cut short
    (CORE, 1, rpc.DEVICE_WRITE, u32(1, 0, 0, 8, 0x7FFFFFF0), 4),  # data longer than sent
    (CORE, 1, 0, b"", 0),                      # NULL
])
def test_bad_rpc_input_gets_rpcs_own_error(served, program, version, procedure, args, status):
    server = served()
    client = rpc.RpcTcp(server.vxi11)
    reply = client.call(program, version, procedure, args)
    assert not reply.denied and reply.status == status
    assert client.call(CORE, 1, 0, rpc_version=3).denied  # RPC version 2 only
    client.close()


def test_records_are_joined_bounded_and_links_counted(served):
    server = served()
    core = rpc.Core(server.vxi11)
    core.xid += 1
    core.send_record(rpc.call_bytes(core.xid, CORE, 1, 0), fragments=3)
    assert rpc.Reply(core.recv_record()).status == 0

    lids = [core.create_link("inst0") for _ in range(64)]
    assert all(error == 0 for error, *_ in lids)
    assert core.create_link("inst1")[0] == 9  # out of resources
    core.destroy(lids[0][1])
    assert core.create_link("inst1")[0] == 0

    huge = rpc.RpcTcp(server.vxi11)
    huge.sock.sendall(u32(0x80000000 | 0x7FFFFFFF))
    assert huge.sock.recv(10) == b""  # closed, not waited for
    assert core.query(lids[1][1], "*IDN?").startswith(b"KV,")
    core.close()


def test_the_portmapper_maps_only_the_core_channel(served):
    server = served()
    getport = u32(CORE, 1, TCP, 0)
    assert rpc.udp_call(111, PORTMAPPER, 2, 3, getport).words(1) == (server.vxi11,)
    tcp = rpc.RpcTcp(111)
    assert tcp.call(PORTMAPPER, 2, 3, getport).words(1) == (server.vxi11,)
    assert tcp.call(PORTMAPPER, 2, 3, u32(100003, 3, TCP, 0)).words(1) == (0,)
    assert tcp.call(PORTMAPPER, 2, 1, u32(100003, 3, TCP, 2049)).words(1) == (0,)  # SET refused
    assert tcp.call(PORTMAPPER, 2, 3, getport).words(1) == (server.vxi11,)
    dump = tcp.call(PORTMAPPER, 2, 4).words(6)
    assert dump == (1, CORE, 1, TCP, server.vxi11, 0)
    assert tcp.call(PORTMAPPER, 4, 3, getport).status == 2  # PROG_MISMATCH
    assert tcp.call(PORTMAPPER, 2, 3, b"\0").status == 4    # GARBAGE_ARGS
    tcp.close()


def test_every_port_keeps_the_access_list(served):
    server = served("--listen", "0.0.0.0", "--allow", "127.0.0.1/32")
    assert rpc.udp_call(111, PORTMAPPER, 2, 3, u32(CORE, 1, TCP, 0), source="127.0.0.2") is None
    for port in (111, server.vxi11):
        outsider = rpc.RpcTcp(port, source="127.0.0.2")
        outsider.sock.sendall(u32(0x80000000 | 40) + rpc.call_bytes(5, CORE, 1, 0))
        with pytest.raises((ConnectionError, OSError)):
            outsider.recv_record()
    assert rpc.Core(server.vxi11, source="127.0.0.1").create_link("inst0")[0] == 0
    log = server.stop()
    assert re.search(r"vxi-11: refused 127\.0\.0\.2:\d+: not in the allowed networks", log)
    assert re.search(r"portmapper: refused 127\.0\.0\.2", log)


def test_with_port_111_taken_the_raw_socket_still_serves(sims):
    squatter = socket.socket()
    squatter.bind(("127.0.0.1", 111))
    squatter.listen()
    server = Served(sims)
    assert Raw(server.raw[1]).query("*IDN?").startswith("KV,KVSCOPE-usb,SIM00001")
    log = server.stop()
    squatter.close()
    assert "VXI-11 clients cannot find this server; the raw socket serves" in log


def test_all_serves_every_usb_instrument_present(sims):
    env = {k: v for k, v in sims.items() if k != "sims"}
    server = Process([os.path.join(BIN, "kvscope"), "serve", "--all", "--port", "0"], env=env)
    lines = [server.first_line] + [server.process.stdout.readline().strip() for _ in range(2)]
    server.stop()
    assert re.match(r"kvscope serve: usb:0 on 127\.0\.0\.1:\d+$", lines[0])
    assert re.match(r"kvscope serve: usb:1 on 127\.0\.0\.1:\d+$", lines[1])
    assert re.match(r"kvscope serve: VXI-11 inst0\.\.inst1 on 127\.0\.0\.1:\d+$", lines[2])


def test_one_instrument_gone_leaves_the_others_served(served, sims):
    server = served()
    sims["sims"][1].stop()
    core = rpc.Core(server.vxi11)
    zero, one = core.create_link("inst0")[1], core.create_link("inst1")[1]
    assert core.query(zero, "*TST?") == b"0\n"
    assert core.query(one, "*TST?") == b"1\n"
    assert Raw(server.raw[0]).query("*TST?") == "0"
    core.close()
