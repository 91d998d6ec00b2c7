"""The layer's analysis from Python on kvsim's inputs (CH1 a 1 kHz sine of
2 V peak, CH2 a 2 kHz square of 1 V): spectrum, math, averaging, probes,
statistics, autoset and saved records read back."""

import math

import numpy as np
import pytest

import kvscope


def test_spectrum_peak_math_and_probe(kvsim):
    with kvscope.open("usb:0") as scope:
        # Volts per division are at the probe tip: 5 V/div through x10 is the input's 0.5.
        record = scope.capture(channels=(1, 2), vdiv={1: 1, 2: 5}, tdiv=1e-3, probe={2: 10},
                               length=10000)
        assert record.info.probe[2] == 10 and record.info.probe[1] == 1
        assert record.info.volts_per_div[2] == pytest.approx(5)
        spectrum = record.spectrum(1, window="flattop")
        peak = spectrum.peaks(1)[0]
        assert peak.frequency_hz == pytest.approx(1000, abs=spectrum.bin_hz)
        assert peak.level == pytest.approx(20 * math.log10(2 / math.sqrt(2)), abs=0.15)
        assert spectrum.frequencies()[1] == pytest.approx(spectrum.bin_hz)
        assert len(spectrum.levels("vrms")) == spectrum.bins
        assert spectrum.add(record).averages == 2
        # x10 on CH2: the 1 V square reads 10 V at the tip.
        assert record.measure(2).vmax == pytest.approx(10, abs=0.5)
        zero = record.math("subtract", 1, 1)
        assert not np.any(zero.volts)
        product = record.math("multiply", 1, 1)
        assert product.info.squared == (1,)
        assert product.volts[0] == pytest.approx(record.volts[0].astype(np.float64) ** 2, abs=1e-3)
        scaled = record.math("scale", 1, gain=-2, offset=1)
        assert scaled.volts[0] == pytest.approx(1 - 2 * record.volts[0], abs=1e-4)
        with pytest.raises(kvscope.ArgumentError):
            record.math("divide", 1, 2)


def test_averaging_and_statistics(kvsim):
    with kvscope.open("usb:0") as scope:
        settings = scope.configure(average=8, tdiv=1e-3, length=10000)
        assert settings.averages == 8
        record = scope.capture()
        assert record.info.averages == 8
        scope.configure(average=1)
        stats = scope.statistics(3, channels=(1,))
        assert stats[1]["records"] == 3
        assert stats[1]["frequency_hz"].count == 3
        assert stats[1]["frequency_hz"].mean == pytest.approx(1000, rel=0.01)
        assert stats[1]["vpp"].std >= 0


def test_autoset_and_saved_records(kvsim, tmp_path):
    with kvscope.open("usb:0") as scope:
        scope.configure(vdiv=5, rate=500e6)
        found = scope.autoset()
        assert found.trigger_source == 1
        assert found.frequency_hz == pytest.approx(1000, rel=0.02)
        assert 2 <= found.settings.seconds_per_div * 10 * 1000 <= 5
        record = scope.capture()
    for name in ("r.csv", "r.json", "r.npy", "r.sr"):
        path = tmp_path / name
        record.save(path)
        back = kvscope.load(path)
        assert back.volts == pytest.approx(record.volts, abs=1e-6), name
    bad = tmp_path / "bad.csv"
    bad.write_text("time_s,CH1_V\n0,1\n1e-6,x\n")
    with pytest.raises(kvscope.DataError, match="line 3"):
        kvscope.load(bad)
