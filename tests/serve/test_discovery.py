"""DNS-SD announcements of kvscope serve through avahi-daemon, seen by
avahi-browse and `lxi discover -m`, in a network and mount namespace of the
test's own (in_netns.sh): a D-Bus system bus and avahi-daemon on lo only,
under a private /run."""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

import pytest

import kvscope
import kvscope_c
from serve_support import BIN, Served, served, sims  # noqa: F401 (fixtures)

BUFFER = 13  # KV_ERR_BUFFER
NO_BUS = "unix:path=/nonexistent/bus"  # a D-Bus system bus, so an mDNS service, that is not there

# A sanitizer build's libkvscope.so cannot be loaded into Python; the tests
# through the C API then run in the plain build only.
needs_c_api = pytest.mark.skipif(os.environ.get("KV_SANITIZED") == "1",
                                 reason="libkvscope.so built with a sanitizer runtime")

AVAHI_CONF = """[server]
host-name=kvtest
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
"""


@pytest.fixture(scope="module")
def avahi(tmp_path_factory):
    for program in ("avahi-daemon", "avahi-browse", "dbus-daemon"):
        if not shutil.which(program):
            pytest.skip(f"{program} is not installed")
    if os.environ.get("KV_IN_NETNS") != "1":
        pytest.skip("runs only inside in_netns.sh (it mounts its own /run)")
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
    os.makedirs("/run/dbus")
    os.makedirs("/run/avahi-daemon")
    subprocess.run(["ip", "link", "set", "lo", "multicast", "on"], check=True)
    subprocess.run(["dbus-daemon", "--system", "--fork"], check=True)
    conf = tmp_path_factory.mktemp("avahi") / "avahi.conf"
    conf.write_text(AVAHI_CONF)
    daemon = subprocess.Popen(["avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits",
                               "-f", str(conf)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/run/avahi-daemon/socket"):
            break
        time.sleep(0.05)
    yield
    daemon.terminate()
    daemon.wait(timeout=10)


def browse(service_type, want):
    """avahi-browse's resolved lines of `service_type`, once `want` of them are there."""
    for _ in range(20):
        run = subprocess.run(["avahi-browse", "-rtp", service_type], capture_output=True,
                             text=True, timeout=30)
        lines = [line.split(";") for line in run.stdout.splitlines() if line.startswith("=")]
        if len(lines) >= want:
            return lines
        time.sleep(0.2)
    return lines


def test_every_instrument_is_announced_with_its_ports(avahi, served):
    server = served("--http", "0")
    http = int(server.process.process.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))
    raw = browse("_scpi-raw._tcp", 2)
    assert sorted((r[3], r[7], int(r[8])) for r in raw) == [
        ("KVSCOPE-usb\\032SIM00000", "127.0.0.1", server.raw[0]),
        ("KVSCOPE-usb\\032SIM00001", "127.0.0.1", server.raw[1])]
    assert {int(r[8]) for r in browse("_vxi-11._tcp", 2)} == {111}
    lxi = browse("_lxi._tcp", 2)
    assert {int(r[8]) for r in lxi} == {http}
    assert any('"path=/lxi/identification/1"' in r[9] for r in lxi)

    found = subprocess.run(["lxi", "discover", "-m", "-t", "3"], capture_output=True, text=True,
                           timeout=30).stdout
    for port in server.raw:
        assert f"scpi-raw service on port {port}" in found, found
    assert "vxi-11 service on port 111" in found and f"lxi service on port {http}" in found
    assert "mDNS: the instruments are announced" in server.stop()


def test_kvscope_list_network_finds_the_served_instruments(avahi, served, sims):
    server = served("--no-vxi11")
    browse("_scpi-raw._tcp", 2)  # announced by now
    env = {k: v for k, v in sims.items() if k != "sims"}
    run = subprocess.run([os.path.join(BIN, "kvscope"), "list", "--network", "--format", "json"],
                         capture_output=True, text=True, timeout=60, env=env)
    assert run.returncode == 0, run.stderr
    listed = json.loads(run.stdout)
    served_ones = [entry for entry in listed if "TCP" in json.dumps(entry)]
    assert sorted(entry["instrument"] for entry in served_ones) == sorted(
        f"TCP 127.0.0.1:{port}" for port in server.raw)
    assert all("fpga_version" in entry for entry in served_ones)  # each was asked


@needs_c_api
def test_the_layer_lists_the_served_instruments_as_tcp_addresses(avahi, served):
    server = served("--no-vxi11")
    browse("_scpi-raw._tcp", 2)  # announced by now
    expected = sorted(f"tcp:127.0.0.1:{port}" for port in server.raw)
    c = kvscope_c.Library(BIN)
    needed = ctypes.c_size_t()
    assert c.declared.kv_list_network(5.0, None, 0, ctypes.byref(needed)) == BUFFER
    text = ctypes.create_string_buffer(needed.value + 16)  # a browse may find more the second time
    c.check(c.declared.kv_list_network(5.0, text, len(text), ctypes.byref(needed)))
    assert text.value.decode().split("\n") == expected

    listed = kvscope.list_instruments(network=True, browse_time=5)
    assert [a for a in listed if a.startswith("tcp:")] == expected
    assert [a for a in listed if not a.startswith("tcp:")] == kvscope.list_instruments()
    with kvscope.open(expected[0]) as instrument:  # an address kv_open takes
        assert instrument.info().link == "tcp"


def test_without_an_mdns_service_a_line_says_so(sims):
    sims = dict(sims, DBUS_SYSTEM_BUS_ADDRESS=NO_BUS)
    server = Served(sims, "--no-vxi11", addresses=("usb:0",))
    assert "DNS-SD browsers do not see these instruments" in server.stop()
    env = {k: v for k, v in sims.items() if k != "sims"}
    run = subprocess.run([os.path.join(BIN, "kvscope"), "list", "--network"], capture_output=True,
                         text=True, timeout=60, env=env)
    assert run.returncode != 0 and "no mDNS service to browse with" in run.stderr
    assert len(run.stderr.strip().splitlines()) == 1, run.stderr


@needs_c_api
def test_without_an_mdns_service_the_layer_says_so():
    # In a process of its own: D-Bus keeps the bus address it first read.
    python = ("import kvscope\n"
              "try:\n    kvscope.list_instruments(network=True, browse_time=5)\n"
              "except kvscope.Unsupported as error:\n    print(error)\n")
    run = subprocess.run([sys.executable, "-c", python], capture_output=True, text=True,
                         timeout=60, env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=NO_BUS,
                                  KVSCOPE_LIB_DIR=BIN))
    assert "no mDNS service to browse with" in run.stdout, run.stdout + run.stderr
