"""Triggered captures against kvsim over USB and LAN: the codes, volts and
time axis must show the signal kvsim is told to play."""

import numpy as np
import pytest

import kvscope

SINE_HZ = 1000.0
SINE_VOLTS = 2.0


def open_link(kind, sim):
    return kvscope.open_usb(0) if kind == "usb" else kvscope.open_lan("127.0.0.1", sim.port)


def crossings_per_second(volts, times):
    rising = np.flatnonzero((volts[:-1] < 0) & (volts[1:] >= 0))
    return (len(rising) - 1) / (times[rising[-1]] - times[rising[0]])


@pytest.mark.parametrize("kind, length", [("usb", 10240), ("lan", 4096)])
def test_capture_shows_the_sine_in_volts_and_seconds(kvsim, kind, length):
    with open_link(kind, kvsim) as scope:
        record = scope.capture(channels=(1, 3), time_base=18, length=length, volt_div=5)
    assert record.codes.shape == record.volts.shape == (2, length)
    assert record.codes.dtype == np.uint16
    assert record.settings.channels == (1, 3) and record.settings.length == length
    rate = scope.profile.sample_rate_hz(18)
    assert record.sample_rate_hz == rate
    assert np.diff(record.time) == pytest.approx(np.full(length - 1, 1 / rate))
    trigger = length * 50 // 100
    assert record.time[trigger] == 0.0
    sine = record.channel(1)
    assert sine.max() == pytest.approx(SINE_VOLTS, abs=0.15)
    assert sine.min() == pytest.approx(-SINE_VOLTS, abs=0.15)
    assert crossings_per_second(sine, record.time) == pytest.approx(SINE_HZ, rel=0.02)
    # the trigger (rising edge through the 0 V level) sits at time 0
    assert abs(sine[trigger]) < 0.2 and sine[trigger + 20] > sine[trigger - 20]


def test_interpolated_capture_stretches_time_by_the_factor(kvsim):
    with kvscope.open_usb(0) as scope:
        plain_rate = scope.profile.sample_rate_hz(8)
        record = scope.capture(channels=(1,), time_base=8, length=4096, interpolate=True)
    assert record.sample_rate_hz == pytest.approx(plain_rate * 4)
    assert record.time[1] - record.time[0] == pytest.approx(1 / (plain_rate * 4))
    assert record.codes.shape == (1, 4096) and record.codes.max() > record.codes.min()


def test_no_trigger_is_forced_and_said(start_kvsim):
    start_kvsim("--ch1", "dc:0:0")
    with kvscope.open_usb(0) as scope:
        record = scope.capture(channels=(1,), length=2048, trigger_level=200, trigger_timeout=0.1)
    assert record.forced
    assert np.abs(record.volts).max() < 0.2


@pytest.mark.parametrize("settings, message", [
    (dict(time_base=38), "time_base"),
    (dict(volt_div=9), "volt_div"),
    (dict(trigger_source=0), "trigger_source"),
    (dict(trigger_position=101), "trigger_position"),
    (dict(channels=(0, 1)), "channels"),
    (dict(channels=()), "channels"),
])
def test_settings_out_of_range_are_refused_before_anything_is_sent(kvsim, settings, message):
    with kvscope.open_usb(0) as scope:
        with pytest.raises(ValueError, match=message):
            scope.capture(**settings)


def test_state_reports_meaning_and_readiness(kvsim):
    with kvscope.open_usb(0) as scope:
        scope.capture(channels=(1,), length=2048)
        number, meaning, ready = scope.state()
    assert meaning == kvscope.STATES.get(number, "unused")
    assert ready
