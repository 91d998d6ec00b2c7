"""The package's ctypes structs against the C library's: a struct of the
wrong size or layout would have the library read or write past it."""

import ctypes
import os
import subprocess

import pytest

from kvscope import _clib

# ctypes struct -> the C struct it mirrors, at the version the package speaks.
MIRRORS = {
    _clib.OpenOptions: "kv_open_options",
    _clib.InfoStruct: "kv_info",
    _clib.ChannelSettings: "kv_channel_settings",
    _clib.SettingsStruct: "kv_settings",
    _clib.RecordInfoStruct: "kv_record_info",
    _clib.MeasurementStatsStruct: "kv_measurement_stats",
    _clib.SpectrumInfoStruct: "kv_spectrum_info",
    _clib.PeakStruct: "kv_peak",
    _clib.MathStruct: "kv_math",
    _clib.AutosetResultStruct: "kv_autoset_result",
    _clib.MeasurementsStruct: "kv_measurements",
    _clib.ChunkStruct: "kv_chunk",
    _clib.StreamStatsStruct: "kv_stream_stats",
}


# The structs that grew after 1.0.0: their 1.0.0 size, what a size of 0 stands for.
GREW = {_clib.SettingsStruct: "kv_settings@1.0", _clib.RecordInfoStruct: "kv_record_info@1.0"}


def c_sizes():
    """NAME -> size from the build's struct_sizes program ($KV_STRUCT_SIZES)."""
    program = os.environ.get("KV_STRUCT_SIZES")
    if not program:
        pytest.skip("KV_STRUCT_SIZES names no program: the build's ctest run sets it")
    lines = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return {name: int(size) for name, size in (line.split() for line in lines.splitlines())}


@pytest.mark.parametrize("struct", list(MIRRORS), ids=lambda s: s.__name__)
def test_every_struct_has_the_size_of_its_c_struct(struct):
    assert ctypes.sizeof(struct) == c_sizes()[MIRRORS[struct]]


@pytest.mark.parametrize("struct,init", [(_clib.OpenOptions, "kv_open_options_init"),
                                         (_clib.SettingsStruct, "kv_settings_init")],
                         ids=lambda v: v if isinstance(v, str) else v.__name__)
def test_an_init_given_size_0_writes_the_size_of_the_struct_the_package_passes(struct, init):
    # Room for any size the library may write, so a larger one shows as a
    # mismatch rather than a write past the struct.
    room = ctypes.create_string_buffer(4096)
    getattr(_clib.lib(), init)(ctypes.cast(room, ctypes.POINTER(struct)))
    written = ctypes.c_uint32.from_buffer(room).value
    assert room.raw[written:] == bytes(len(room) - written)
    # A struct that grew after 1.0.0 gets its 1.0.0 fields: the size of the
    # last of them, which a compiler pads to the struct's alignment; the
    # package sets the size of the struct it passes, so it gets them all.
    alignment = ctypes.alignment(struct)
    first_version = GREW.get(struct, MIRRORS[struct])
    assert (written + alignment - 1) // alignment * alignment == c_sizes()[first_version]
