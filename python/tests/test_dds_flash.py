"""The signal generator in hertz and peak volts, tables, the flash and the
calibration table, against kvsim (channel 4 follows the generator)."""

import numpy as np
import pytest

import kvscope


def capture_generator(scope):
    return scope.capture(channels=(4,), vdiv=0.5, rate=1e6, length=8192, trigger=4, level=0.0)


@pytest.mark.parametrize("shape, amplitude_v", [("sine", 1.0), ("square", 0.5),
                                               ("triangle", 1.5), ("sawtooth", 1.0)])
def test_a_shape_is_played_at_its_peak_volts(start_kvsim, shape, amplitude_v):
    start_kvsim()
    with kvscope.open("usb:0") as scope:
        played = scope.dds_shape(shape, 1000, amplitude_v)
        record = capture_generator(scope)
    assert played == pytest.approx(1000, rel=0.01)
    levels = record.measure(4)
    assert levels.vmax == pytest.approx(amplitude_v, abs=0.1)
    assert levels.vmin == pytest.approx(-amplitude_v, abs=0.1)
    assert levels.frequency_hz == pytest.approx(played, rel=0.02)


@pytest.mark.parametrize("call, error, named", [
    (lambda s: s.dds_shape("sine", 0), kvscope.RangeError, "1 Hz to 100 MHz"),
    (lambda s: s.dds_shape("sine", 1e9), kvscope.RangeError, "1 Hz to 100 MHz"),
    (lambda s: s.dds_shape("sine", float("nan")), kvscope.RangeError, "1 Hz to 100 MHz"),
    (lambda s: s.dds_shape("sine", 1000, 3.0), kvscope.RangeError, "amplitude"),
    (lambda s: s.dds_shape("sine", 1000, -0.5), kvscope.RangeError, "amplitude"),
    (lambda s: s.dds_shape("zigzag", 1000), kvscope.ArgumentError, "sine"),
    (lambda s: s.dds_table([], 1000), kvscope.RangeError, ""),
    (lambda s: s.dds_table(np.zeros(4097), 1000), kvscope.RangeError, ""),
    (lambda s: s.dds_table([0, 5000], 1000), kvscope.ArgumentError, "4095"),
    (lambda s: s.dds_table([-1, 2], 1000), kvscope.ArgumentError, "4095"),
    (lambda s: s.dds_table([0.5, 2], 1000), kvscope.ArgumentError, "whole"),
])
def test_what_the_generator_cannot_play_is_refused(kvsim, call, error, named):
    with kvscope.open("usb:0") as scope:
        with pytest.raises(error, match=named):
            call(scope)


def test_an_arbitrary_table_comes_back_on_channel_4(start_kvsim):
    start_kvsim()
    ramp_up = np.linspace(0, 4095, 64).round()
    with kvscope.open("usb:0") as scope:
        played = scope.dds_table(np.concatenate([ramp_up, ramp_up[::-1]]), 1000)
        record = capture_generator(scope)
        scope.dds_off()
    assert played == pytest.approx(1000, rel=0.01)
    assert record.measure(4).frequency_hz == pytest.approx(played, rel=0.02)


@pytest.mark.parametrize("text, column, codes, error", [
    ("code\n0\n4095\n2048\n", 1, [0, 4095, 2048], None),
    ("t,code\n0,10\n1,20\n", 2, [10, 20], None),
    ("5000\n2\n", 1, None, kvscope.RangeError),
    ("2\n5000\n", 1, None, kvscope.RangeError),
    ("-1\n2\n", 1, None, kvscope.RangeError),
    ("1\nabc\n", 1, None, kvscope.ArgumentError),
])
def test_table_files_are_read_with_a_header_and_refused_on_a_bad_row(
        tmp_path, text, column, codes, error):
    path = tmp_path / "table.csv"
    path.write_text(text)
    if error is None:
        assert kvscope.load_table(path, column).tolist() == codes
    else:
        with pytest.raises(error, match="."):
            kvscope.load_table(path, column)


def test_a_missing_table_file_says_what_the_system_said(tmp_path):
    with pytest.raises(kvscope.FileError, match="No such file"):
        kvscope.load_table(tmp_path / "absent.csv")


def test_flash_write_read_verify_round_trip_with_progress(kvsim):
    image = bytes(np.random.default_rng(7).integers(0, 256, 524288, dtype=np.uint8))
    phases = set()
    with kvscope.open("usb:0") as scope:
        scope.write_flash(image, lambda phase, seconds: phases.add(phase))
        assert scope.read_flash() == image
        assert scope.verify_flash(image) == 0
        changed = bytearray(image)
        changed[0] ^= 0xFF
        changed[64 * 10] ^= 0xFF
        assert scope.verify_flash(bytes(changed)) == 2
    assert {"write", "read"} <= phases


@pytest.mark.parametrize("size, error", [(0, kvscope.RangeError),
                                         (524289, kvscope.RangeError)])
def test_a_flash_image_of_the_wrong_size_is_refused(kvsim, size, error):
    with kvscope.open("usb:0") as scope:
        with pytest.raises(error, match="size"):
            scope.write_flash(bytes(size))


def test_flash_over_lan_is_unsupported(kvsim):
    with kvscope.open(f"lan:127.0.0.1:{kvsim.port}") as scope:
        with pytest.raises(kvscope.Unsupported):
            scope.read_flash()


def test_calibration_backup_write_and_restore(kvsim, tmp_path):
    backup = tmp_path / "calibration.txt"
    with kvscope.open("usb:0") as scope:
        original = scope.read_calibration()
        scope.backup_calibration(backup)
        changed = (original.astype(np.int64) + 1) % 65536
        scope.write_calibration(changed)
        assert scope.read_calibration().tolist() == changed.tolist()
        scope.restore_calibration(backup)
        assert scope.read_calibration().tolist() == original.tolist()
        with pytest.raises(kvscope.ArgumentError):
            scope.write_calibration(original[:10])
