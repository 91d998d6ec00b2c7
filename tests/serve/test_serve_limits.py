"""kvscope serve under clients that ask too much, stall or go silent: what
one message may ask for, answers streamed without holding the instrument,
idle and dead peers, refusals that say why, v4-mapped access lists."""
import socket
import subprocess
import time

from serve_support import Raw, kvsim, serve  # noqa: F401 (fixtures)

ANSWER_MAX = 1 << 28
MEGA = 1048576


def test_a_message_asking_too_much_is_cut_with_too_much_data(serve):
    server = serve()
    client = Raw(server.port)
    assert client.query(f":ACQ:POIN {MEGA};SRAT 100MHZ;:SING;*OPC?") == "1"
    repeats = ANSWER_MAX // (4 * MEGA) + 8
    client.send(b":WAV:FORM REAL;:WAV:DATA?" + b";DATA?" * repeats + b"\n")
    blocks = 0
    while True:
        assert client.exact(1) == b"#"
        digits = int(client.exact(1))
        assert len(client.exact(int(client.exact(digits)))) == 4 * MEGA
        blocks += 1
        end = client.exact(1)
        if end == b"\n":
            break
        assert end == b";"
    assert ANSWER_MAX // (4 * MEGA) - 1 <= blocks < repeats
    assert client.query(":SYST:ERR?").startswith('-223,"Too much data')
    assert client.query(":SYST:ERR:COUN?") == str(repeats - blocks)  # repeats + 1 queries, one error read
    client.close()


def test_a_client_not_reading_its_block_holds_nobody_up(serve):
    server = serve()
    stalled = Raw(server.port)
    stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    assert stalled.query(f":ACQ:POIN {MEGA};SRAT 100MHZ;:SING;*OPC?") == "1"
    stalled.send(b":WAV:FORM ASC;:WAV:DATA?;DATA?;DATA?\n")  # and reads nothing
    other = Raw(server.port)
    for _ in range(20):
        assert other.query("*IDN?").startswith("KV,")
    other.send(b":WAV:FORM BYTE;DATA?\n")
    assert len(other.block()) == MEGA
    other.close()
    stalled.close()


def test_a_silent_client_is_closed_after_the_idle_time_out(serve):
    server = serve("--idle-timeout", "1")
    silent = Raw(server.port)
    talking = Raw(server.port)
    for _ in range(5):  # a client that speaks within the time-out stays
        assert talking.query("*IDN?").startswith("KV,")
        time.sleep(0.4)
    assert silent.sock.recv(100) == b""  # closed by the server
    talking.close()
    server.stop()
    assert "silent for 1 s: closed" in server.stderr()


def test_a_client_past_the_limit_is_told_why(serve):
    server = serve()
    held = [Raw(server.port) for _ in range(32)]
    assert held[0].query("*IDN?").startswith("KV,")  # all 32 accepted by now
    refused = Raw(server.port)
    assert "connection refused: 32 clients already" in refused.line()
    for client in held + [refused]:
        client.close()


def test_clients_get_tcp_keepalive(serve):
    server = serve()
    client = Raw(server.port)
    assert client.query("*IDN?").startswith("KV,")
    sockets = subprocess.run(["ss", "-tnoH", "state", "established", f"( sport = :{server.port} )"],
                             capture_output=True, text=True, timeout=10).stdout
    assert "timer:(keepalive" in sockets, sockets
    client.close()


def test_a_v4_mapped_allow_admits_ipv4_peers_of_a_dual_stack_socket(serve):
    server = serve("--listen", "::", "--allow", "::ffff:127.0.0.1/128")
    inside = Raw(server.port, source="127.0.0.1")
    assert inside.query("*IDN?").startswith("KV,")
    outside = Raw(server.port, source="127.0.0.2")
    assert "not in the allowed networks" in outside.line()
    inside.close()
    outside.close()
