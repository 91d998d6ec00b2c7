"""Triggered captures against kvsim: the arrays must show the signal kvsim
plays, in volts and seconds, with exactly the length asked, and settings
the instrument cannot do are refused with a message naming them."""

import threading

import numpy as np
import pytest

import kvscope

SINE_HZ = 1000.0
SINE_PEAK_V = 2.0


def rising_crossings_per_second(volts, times):
    rising = np.flatnonzero((volts[:-1] < 0) & (volts[1:] >= 0))
    return (len(rising) - 1) / (times[rising[-1]] - times[rising[0]])


def test_capture_shows_the_sine_in_volts_and_seconds(link):
    with kvscope.open(link) as scope:
        chosen = scope.configure(channels=(1, 3), vdiv=1.0, rate=1e6, length=4096, trigger=1,
                                 level=0.0, edge="rising", position=50)
        record = scope.capture()
    info = record.info
    assert info.channels == (1, 3) and len(record) == 4096
    assert record.volts.shape == record.codes.shape == (2, 4096)
    assert record.volts.dtype == np.float32 and record.volts_f64.dtype == np.float64
    assert info.sample_rate_hz == chosen.sample_rate_hz
    assert np.diff(record.time) == pytest.approx(np.full(4095, 1 / info.sample_rate_hz))
    trigger = int(round(info.trigger_index))
    assert record.time[trigger] == pytest.approx(0.0, abs=0.5 / info.sample_rate_hz)
    sine = record.channel(1)
    assert sine.max() == pytest.approx(SINE_PEAK_V, abs=0.15)
    assert sine.min() == pytest.approx(-SINE_PEAK_V, abs=0.15)
    assert rising_crossings_per_second(sine, record.time) == pytest.approx(SINE_HZ, rel=0.02)
    # time 0 is the rising edge through the 0 V level
    assert abs(sine[trigger]) < 0.2 and sine[trigger + 20] > sine[trigger - 20]
    assert np.allclose(record.volts, record.volts_f64, atol=1e-6)
    assert not info.forced and info.over_range == ()


@pytest.mark.parametrize("length", [100, 1000, 4097, 10240])
def test_every_asked_length_is_delivered_with_real_samples_only(kvsim, length):
    with kvscope.open("usb:0") as scope:
        record = scope.capture(channels=(1,), vdiv=1.0, rate=1e6, length=length)
    codes = record.codes[0]
    assert codes.shape == (length,) and record.time.shape == (length,)
    # the sine stays well inside the screen: a sample at a converter end was never sent
    assert codes.min() > 0 and codes.max() < 255
    tail = record.volts[0][-min(length, 50):]
    assert np.ptp(tail) > 0.05, "the record's end is not the sine kvsim plays"


def test_no_trigger_is_forced_and_said(start_kvsim):
    start_kvsim("--ch1", "dc:0:0")
    with kvscope.open("usb:0") as scope:
        record = scope.capture(channels=(1,), vdiv=1.0, length=2048, level=1.0,
                               sweep="auto", trigger_timeout=0.1)
    assert record.info.forced
    assert np.abs(record.channel(1)).max() < 0.2


def test_a_signal_beyond_the_screen_is_named_over_range(kvsim):
    with kvscope.open("usb:0") as scope:
        record = scope.capture(channels=(1, 2), vdiv={1: 0.1, 2: 1.0}, rate=1e6, length=2048)
    assert record.info.over_range == (1,)
    assert record.measure(1).over_range and not record.measure(2).over_range


def test_settings_pick_the_nearest_step_per_channel(kvsim):
    with kvscope.open("usb:0") as scope:
        steps = scope.volts_per_div_steps()
        rates = scope.sample_rate_steps()
        wanted = {1: steps[2] * 1.1, 2: steps[-1] * 0.95, 3: steps[0], 4: steps[4] * 0.9}
        chosen = scope.configure(vdiv=wanted, rate=rates[-3] * 1.01)
        again = scope.settings
    for channel, volts in wanted.items():
        nearest = min(steps, key=lambda step: abs(step - volts))
        assert chosen.volts_per_div[channel] == pytest.approx(nearest)
    assert chosen.sample_rate_hz == pytest.approx(rates[-3])
    assert again == chosen


def test_the_steps_are_listed_ascending(kvsim):
    with kvscope.open("usb:0") as scope:
        for steps in (scope.volts_per_div_steps(), scope.sample_rate_steps()):
            assert steps == sorted(steps)


@pytest.mark.parametrize("changes, error, named", [
    (dict(length=-1), kvscope.RangeError, "length"),
    (dict(length=0), kvscope.RangeError, "length"),
    (dict(length=2.5), kvscope.ArgumentError, "length"),
    (dict(length="100"), kvscope.ArgumentError, "length"),
    (dict(length=10**12), kvscope.RangeError, "length"),
    (dict(vdiv=-1.0), kvscope.RangeError, "volts"),
    (dict(offset={1: 1e6}), kvscope.RangeError, "offset"),
    (dict(level=1e6), kvscope.RangeError, "level"),
    (dict(position=101), kvscope.RangeError, "position"),
    (dict(trigger=5), kvscope.RangeError, "trigger"),
    (dict(channels=(0, 1)), kvscope.RangeError, "channel"),
    (dict(edge="up"), kvscope.ArgumentError, "rising"),
    (dict(sweep="single"), kvscope.ArgumentError, "auto"),
    (dict(rate=1e6, tdiv=1e-3), kvscope.ArgumentError, "not both"),
    (dict(volts=5), kvscope.ArgumentError, "unknown setting volts"),
])
def test_a_setting_the_instrument_cannot_do_is_refused_and_nothing_changes(
        kvsim, changes, error, named):
    with kvscope.open("usb:0") as scope:
        before = scope.settings
        with pytest.raises(error, match=named) as caught:
            scope.configure(**changes)
        assert scope.settings == before
    message = str(caught.value)
    assert "numpy" not in message and "ctypes" not in message
    assert isinstance(caught.value, ValueError)


def test_state_after_a_capture_is_read_from_the_instrument(kvsim):
    with kvscope.open("usb:0") as scope:
        assert scope.state() in (kvscope.State.IDLE, kvscope.State.COMPLETE)
        scope.capture(channels=(1,), length=2048)
        assert scope.state() == kvscope.State.COMPLETE


@pytest.mark.parametrize("action, forced", [("force", True), ("abort", None)])
def test_a_waiting_capture_is_forced_or_aborted_from_another_thread(start_kvsim, action, forced):
    start_kvsim("--ch1", "dc:0:0")
    with kvscope.open("usb:0") as scope:
        scope.configure(channels=(1,), length=2048, level=1.0, sweep="normal")
        timer = threading.Timer(0.3, getattr(scope, action))
        timer.start()
        try:
            if forced is None:
                with pytest.raises(kvscope.Aborted):
                    scope.capture()
            else:
                assert scope.capture().info.forced
        finally:
            timer.join()
        assert scope.capture(sweep="auto", trigger_timeout=0.1).info.forced


def test_info_names_the_same_instrument_over_usb_and_lan(kvsim):
    with kvscope.open("usb:0") as scope:
        usb = scope.info()
    with kvscope.open(f"lan:127.0.0.1:{kvsim.port}") as scope:
        lan = scope.info()
    assert (usb.address, usb.link) == ("usb:0", "usb") and usb.serial.startswith("SIM")
    assert (lan.address, lan.link) == (f"lan:127.0.0.1:{kvsim.port}/0", "lan")
    assert usb.fpga_version == lan.fpga_version != 0
    assert usb.hardware_version == lan.hardware_version != 0
    assert usb.usb_module_version != 0 and lan.usb_module_version == 0
