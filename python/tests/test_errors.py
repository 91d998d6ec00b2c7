"""Failures raise exceptions carrying the library's status, its text and the
detail; nothing reads as a silent "idle" or 0; the instrument lock holds."""

import os
import re
import socket
import subprocess
import sys
import time

import pytest

import kvscope
from conftest import program

GONE_STATUS, NOT_FOUND_STATUS, BUSY_STATUS = 5, 3, 4


def test_no_usb_instrument_is_not_found_with_status_and_detail(empty_device_dir):
    assert kvscope.list_instruments() == []
    with pytest.raises(kvscope.NotFound) as caught:
        kvscope.open("usb:3")
    error = caught.value
    assert error.status == NOT_FOUND_STATUS and error.reason
    assert "usb:3" in error.detail
    assert str(error) == f"{error.reason}: {error.detail}"


def test_the_instruments_present_are_listed(kvsim):
    assert kvscope.list_instruments() == ["usb:0"]


def test_a_silent_lan_address_is_not_an_instrument():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as quiet:
        quiet.bind(("127.0.0.1", 0))
        port = quiet.getsockname()[1]
        with pytest.raises((kvscope.NotFound, kvscope.Gone)) as caught:
            kvscope.open(f"lan:127.0.0.1:{port}", lan_timeout=0.2)
    assert str(port) in caught.value.detail


@pytest.mark.parametrize("address", ["", "usb:", "usb:32", "usb:-1", "usb:x", "serial:1",
                                     "lan:127.0.0.1", "lan:127.0.0.1:99999", "tcp:"])
def test_a_bad_address_is_an_argument_error(empty_device_dir, address):
    with pytest.raises(kvscope.ArgumentError):
        kvscope.open(address)


def test_an_address_that_is_not_a_string_is_refused():
    with pytest.raises(kvscope.ArgumentError, match="usb:0"):
        kvscope.open(0)


@pytest.mark.parametrize("call", [
    lambda s: s.state(),
    lambda s: s.info(),
    lambda s: s.dds_off(),
    lambda s: s.capture(length=1000),
])
def test_a_vanished_instrument_raises_gone(start_kvsim, link_kind, call):
    sim = start_kvsim()
    address = "usb:0" if link_kind == "usb" else f"lan:127.0.0.1:{sim.port}"
    with kvscope.open(address, lan_timeout=0.3) as scope:
        sim.stop()
        with pytest.raises(kvscope.Gone) as caught:
            call(scope)
    assert caught.value.status == GONE_STATUS and caught.value.detail


@pytest.fixture(params=["usb", "lan"])
def link_kind(request):
    return request.param


def test_a_closed_instrument_refuses_calls(kvsim):
    scope = kvscope.open("usb:0")
    scope.close()
    scope.close()
    with pytest.raises(kvscope.ArgumentError, match="closed"):
        scope.state()


def wait_for_busy(address, seconds=5.0):
    """Opens until another program holds the instrument; the Busy error."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            kvscope.open(address, lock_wait=0).close()
        except kvscope.Busy as busy:
            return busy
        time.sleep(0.05)
    pytest.fail("the other program never took the instrument")


def test_a_kvscope_roll_holds_the_instrument_and_loses_nothing(kvsim, tmp_path):
    roll = subprocess.Popen([program("kvscope"), "capture", "--roll", "4", "--timebase", "26",
                             "--channels", "1", "--out", str(tmp_path / "roll")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        busy = wait_for_busy("usb:0")
        assert busy.status == BUSY_STATUS and "usb:0" in str(busy)
        start = time.monotonic()
        with pytest.raises(kvscope.Busy):
            kvscope.open("usb:0", lock_wait=0.5)
        assert time.monotonic() - start >= 0.45, "the lock was not waited for"
    finally:
        _, errors = roll.communicate(timeout=30)
    assert roll.returncode == 0, errors
    gaps = re.search(r"(\d+) gap", errors)
    assert gaps and gaps.group(1) == "0", errors
    with kvscope.open("usb:0") as scope:
        assert scope.state() != kvscope.State.ROLL


def test_the_lock_is_free_again_once_the_holder_closes(kvsim):
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import sys, kvscope\n"
         "scope = kvscope.open('usb:0')\n"
         "print('open', flush=True)\n"
         "sys.stdin.readline()\n"
         "scope.close()\n"
         "print('closed', flush=True)\n"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    try:
        assert holder.stdout.readline().strip() == "open"
        with pytest.raises(kvscope.Busy):
            kvscope.open("usb:0", lock_wait=0.1)
        holder.stdin.write("\n")
        holder.stdin.flush()
        assert holder.stdout.readline().strip() == "closed"
        kvscope.open("usb:0", lock_wait=0.1).close()
    finally:
        holder.kill()
        holder.wait()


def test_a_missing_library_says_where_it_was_looked_for(tmp_path):
    package_copy = tmp_path / "pkg"
    package_copy.mkdir()
    source = os.path.dirname(os.path.dirname(os.path.abspath(kvscope.__file__)))
    os.symlink(os.path.join(source, "kvscope"), package_copy / "kvscope")
    env = dict(os.environ, KVSCOPE_LIB_DIR=str(tmp_path), LD_LIBRARY_PATH="",
               PYTHONPATH=str(package_copy))
    code = ("import kvscope\n"
            "try:\n    kvscope.library_version()\n"
            "except kvscope.LibraryNotFound as e:\n    print('LibraryNotFound:', e)\n")
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                            text=True, cwd=str(tmp_path))
    if "LibraryNotFound" not in result.stdout:
        pytest.skip("libkvscope is on the system's loader path")
    assert str(tmp_path) in result.stdout and "KVSCOPE_LIB_DIR" in result.stdout


def test_the_package_and_the_library_share_a_major_version():
    assert kvscope.library_version().split(".")[0] == kvscope.__version__.split(".")[0]
