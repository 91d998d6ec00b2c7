"""The profile files: unit conversions and the errors of malformed files."""

import os

import numpy as np
import pytest

import kvscope
from kvscope.profile import load_profile


def test_sample_rates_follow_the_installed_counters():
    profile = load_profile()
    steps = os.path.join(os.path.dirname(profile.source.split(" + ")[0]), "time-base-steps.txt")
    rows = [line.split() for line in open(steps) if not line.startswith("#")]
    assert len(rows) == 38
    for step, counter, high in ([int(w) for w in row] for row in rows):
        assert profile.sample_rate_hz(step) == pytest.approx(profile.converter_clock_hz / max(1, 1 - counter))
        assert profile.sample_rate_hz(step, high_rate=True) == pytest.approx(
            profile.converter_clock_hz / max(1, 1 - high))
    assert profile.sample_rate_hz(18) == pytest.approx(2e6)  # the step the examples use


def test_codes_to_volts_is_zero_at_the_position_and_one_division_per_codes_per_division():
    profile = load_profile()
    codes = np.array([128.0, 128.0 + profile.codes_per_division, 128.0 - profile.codes_per_division])
    volts = profile.codes_to_volts(codes, 5, 128)
    assert volts == pytest.approx([0.0, profile.volts_per_division[5], -profile.volts_per_division[5]])


def test_override_file_replaces_only_its_keys(tmp_path):
    override = tmp_path / "mine.txt"
    override.write_text("codes_per_division = 50  # a finer converter\n")
    base = load_profile()
    mine = load_profile(override=str(override))
    assert mine.codes_per_division == 50
    assert mine.volts_per_division == base.volts_per_division
    assert mine.sample_rate_hz(18) == base.sample_rate_hz(18)


@pytest.mark.parametrize("text, named", [
    ("volts_per_division = 1 2 3\n", "line 1"),
    ("# fine\ncolour = blue\n", "line 2: unknown key 'colour'"),
    ("divisions = ten\n", "line 1"),
    ("divisions 10\n", "no '='"),
    ("volts_per_division = 1 2 3 4 5 6 7 8 -9\n", "positive"),
])
def test_malformed_override_names_the_line(tmp_path, text, named):
    bad = tmp_path / "bad.txt"
    bad.write_text(text)
    with pytest.raises(kvscope.ProfileError, match=named):
        load_profile(override=str(bad))


@pytest.mark.parametrize("call", [
    lambda p: p.sample_rate_hz(38),
    lambda p: p.sample_rate_hz(-1),
    lambda p: p.volts_per_div(9),
])
def test_steps_outside_the_tables_are_refused(call):
    with pytest.raises(ValueError):
        call(load_profile())


def test_missing_data_folder_says_where_it_looked(tmp_path, monkeypatch):
    monkeypatch.setenv("KVSCOPE_DATA_DIR", str(tmp_path))
    monkeypatch.setattr("kvscope.profile.data_dirs", lambda library_dir=None: [str(tmp_path)])
    with pytest.raises(kvscope.ProfileError, match=str(tmp_path)):
        load_profile()
