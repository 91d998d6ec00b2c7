"""Scan and roll iterators, the signal generator and the flash, against kvsim."""

import numpy as np
import pytest

import kvscope


def test_scan_yields_growing_records_until_complete(kvsim):
    with kvscope.open_usb(0) as scope:
        chunks = list(scope.scan(time_base=24, length=2048))
    progress = [c.progress for c in chunks if c.delivered]
    assert progress == sorted(progress) and progress[-1] == 2048
    last = chunks[-1]
    assert last.codes.shape == (4, 2048)
    assert np.ptp(last.volts[0]) > 2.0  # the 2 V sine, not an unfilled array


def test_roll_window_fills_then_slides(kvsim):
    with kvscope.open_usb(0) as scope:
        windows = []
        for chunk in scope.roll(calls=340):
            windows.append(chunk)
    held = [w.progress for w in windows if w.delivered]
    assert held[0] == 32 and held[-1] == 10240
    before, after = windows[-2].codes, windows[-1].codes
    assert np.array_equal(before[:, 32:], after[:, :-32])


def test_stopping_a_roll_early_switches_roll_mode_off(kvsim):
    with kvscope.open_usb(0) as scope:
        for chunk in scope.roll():
            if chunk.progress >= 64:
                break
        assert scope.state()[1] != "rolling"
        record = scope.capture(channels=(1,), length=2048)
    assert not record.forced


@pytest.mark.parametrize("shape", ["sine", "square", "triangle", "sawtooth"])
def test_dds_shape_comes_back_on_channel_4(start_kvsim, shape):
    start_kvsim()  # channel 4 follows the generator
    with kvscope.open_usb(0) as scope:
        table = scope.dds_shape(shape, 1000, amplitude=0.8)
        record = scope.capture(channels=(4,), time_base=18, length=10240, volt_div=7,
                               trigger_source=4)
    assert table.min() >= 0 and table.max() <= 4095
    peak = 0.8 * 2.5  # generator full scale in kvsim: 2.5 V
    assert record.volts.max() == pytest.approx(peak, abs=0.25)
    assert record.volts.min() == pytest.approx(-peak, abs=0.25)


@pytest.mark.parametrize("call, error", [
    (lambda s: s.dds_waveform(np.array([5000])), ValueError),
    (lambda s: s.dds_waveform(np.zeros(4097)), ValueError),
    (lambda s: s.dds_waveform(np.array([-1, 2])), ValueError),
    (lambda s: s.dds_shape("zigzag", 1000), ValueError),
    (lambda s: s.dds_shape("sine", 1000, amplitude=2), ValueError),
    (lambda s: s.dds_frequency(float("inf")), kvscope.CommandFailed),
    (lambda s: s.write_flash(b"short"), ValueError),
])
def test_bad_generator_and_flash_input_raises(kvsim, call, error):
    with kvscope.open_usb(0) as scope:
        with pytest.raises(error):
            call(scope)


def test_flash_write_then_read_gives_the_image_back(kvsim):
    image = bytes(np.random.default_rng(7).integers(0, 256, 524288, dtype=np.uint8))
    with kvscope.open_usb(0) as scope:
        scope.write_flash(image)
        assert scope.read_flash() == image


def test_info_over_usb_and_lan(kvsim):
    with kvscope.open_usb(0) as scope:
        usb = scope.info()
    assert usb["serial"].startswith("SIM") and len(usb["hard_info"]) == 68
    with kvscope.open_lan("127.0.0.1", kvsim.port) as scope:
        lan = scope.info()
        with pytest.raises(kvscope.NotSupported, match="flash"):
            scope.read_flash()
    assert lan["fpga_version"] == usb["fpga_version"]
