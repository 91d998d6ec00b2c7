"""Records saved through the library's writers, read back with independent
readers: every format must hold the volts (or codes) the record holds."""

import csv
import json
import wave
import zipfile

import numpy as np
import pytest

import kvscope

LENGTH = 1000


@pytest.fixture
def record(kvsim):
    with kvscope.open("usb:0") as scope:
        return scope.capture(channels=(1, 2), vdiv=1.0, rate=1e6, length=LENGTH)


def numeric_rows(path):
    rows = []
    with open(path, newline="") as file:
        for row in csv.reader(line for line in file if not line.startswith("#")):
            try:
                rows.append([float(cell) for cell in row])
            except ValueError:
                continue  # the column header
    return np.array(rows)


def read_csv(path):
    rows = numeric_rows(path)
    return rows[:, 0], rows[:, 1:].T


def read_npy(path):
    array = np.load(path)
    fields = [name for name in array.dtype.names if name != "time_s"]
    return array["time_s"], np.array([array[name] for name in fields])


def read_json(path):
    rows = np.array(json.loads(path.read_text())["samples"], dtype=np.float64)
    return rows[:, 0], rows[:, 1:].T


def read_sr(path):
    with zipfile.ZipFile(path) as archive:
        assert "metadata" in archive.namelist() and archive.read("version").strip() == b"2"
        channels = []
        for index in (1, 2):
            parts = sorted(n for n in archive.namelist() if n.startswith(f"analog-1-{index}-"))
            data = b"".join(archive.read(n) for n in sorted(parts, key=lambda n: int(n.split("-")[-1])))
            channels.append(np.frombuffer(data, dtype="<f4"))
    return None, np.array(channels)


READERS = {"csv": read_csv, "npy": read_npy, "json": read_json, "sr": read_sr}


@pytest.mark.parametrize("name", sorted(READERS))
def test_a_saved_record_holds_its_volts_and_time(record, tmp_path, name):
    path = tmp_path / f"capture.{name}"
    record.save(path)
    time, volts = READERS[name](path)
    assert volts.shape == (2, LENGTH)
    assert np.allclose(volts, record.volts, atol=record.info.code_volts / 2)
    if time is not None:
        assert np.allclose(time, record.time, rtol=1e-6, atol=1e-12)


@pytest.mark.parametrize("name", ["csv", "npy"])
def test_a_raw_save_holds_the_codes(record, tmp_path, name):
    path = tmp_path / f"raw.{name}"
    record.save(path, raw=True)
    _, codes = READERS[name](path)
    assert np.array_equal(codes, record.codes)


def test_a_wav_file_has_one_channel_per_scope_channel_at_the_sample_rate(record, tmp_path):
    path = tmp_path / "capture.wav"
    record.save(path)
    with wave.open(str(path)) as file:
        assert (file.getnchannels(), file.getsampwidth()) == (2, 1)
        assert file.getframerate() == round(record.sample_rate_hz)
        frames = np.frombuffer(file.readframes(file.getnframes()), dtype=np.uint8)
    assert np.array_equal(frames.reshape(-1, 2).T, record.codes)


def test_the_format_comes_from_the_argument_before_the_extension(record, tmp_path):
    path = tmp_path / "capture.data"
    record.save(path, format="npy")
    assert np.load(path).shape == (LENGTH,)


@pytest.mark.parametrize("where, format, error, named", [
    ("missing/capture.csv", None, kvscope.FileError, "No such file"),
    ("capture.txt", None, kvscope.ArgumentError, ""),
    ("capture.csv", "xls", kvscope.ArgumentError, ""),
])
def test_a_save_that_cannot_be_done_says_why(record, tmp_path, where, format, error, named):
    with pytest.raises(error, match=named):
        record.save(tmp_path / where, format=format)


def test_a_save_into_a_file_used_as_a_folder_says_not_a_directory(record, tmp_path):
    (tmp_path / "ok.csv").write_text("keep")
    with pytest.raises(kvscope.FileError, match="Not a directory"):
        record.save(tmp_path / "ok.csv" / "capture.csv")
    assert (tmp_path / "ok.csv").read_text() == "keep"


def test_a_record_made_from_codes_saves_like_a_captured_one(record, tmp_path):
    made = kvscope.Record.from_codes({1: record.codes[0], 2: record.codes[1]}, record.info)
    assert np.array_equal(made.volts, record.volts) and np.array_equal(made.time, record.time)
    made.save(tmp_path / "made.npy")
    record.save(tmp_path / "captured.npy")
    assert np.array_equal(np.load(tmp_path / "made.npy"), np.load(tmp_path / "captured.npy"))
    with pytest.raises(kvscope.ArgumentError):
        kvscope.Record.from_codes({1: np.zeros(5), 2: np.zeros(6)}, record.info)
