"""Failures raise exceptions that say what failed; nothing reads as a silent 0."""

import os
import socket
import subprocess
import sys

import pytest

import kvscope


def test_no_usb_instrument_is_device_not_found(empty_device_dir):
    assert kvscope.find_usb() == []
    with pytest.raises(kvscope.DeviceNotFound, match="USB index 3"):
        kvscope.open_usb(3)


def test_silent_lan_address_is_device_not_found():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as quiet:
        quiet.bind(("127.0.0.1", 0))
        port = quiet.getsockname()[1]
        with pytest.raises(kvscope.DeviceNotFound, match=f"127.0.0.1:{port}"):
            kvscope.open_lan("127.0.0.1", port)


@pytest.mark.parametrize("index", [-1, 32])
def test_usb_index_outside_the_links_is_refused(index):
    with pytest.raises(ValueError):
        kvscope.open_usb(index)


def test_instrument_gone_mid_session_names_the_call(start_kvsim):
    sim = start_kvsim()
    scope = kvscope.open_usb(0)
    sim.stop()
    with pytest.raises(kvscope.CommandFailed, match="dsoKVReadCalibrationData") as caught:
        scope.capture()
    assert caught.value.call == "dsoKVReadCalibrationData"


def test_missing_libraries_say_where_they_were_looked_for(tmp_path):
    env = dict(os.environ, KVSCOPE_LIB_DIR=str(tmp_path), LD_LIBRARY_PATH="")
    code = ("import kvscope\n"
            "try:\n    kvscope.find_usb()\n"
            "except kvscope.LibraryNotFound as e:\n    print('LibraryNotFound:', e)\n")
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                            cwd=str(tmp_path))
    if "LibraryNotFound" not in result.stdout:
        pytest.skip("the libraries are installed on the system path")
    assert str(tmp_path) in result.stdout and "KVSCOPE_LIB_DIR" in result.stdout
