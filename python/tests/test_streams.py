"""Roll and scan streams against kvsim, to an iterator and to a callback:
every sample once, in order, and roll mode never left behind."""

import numpy as np
import pytest

import kvscope

SLOW_RATE = 5000.0  # a roll of 1250 samples takes about a second at this rate or the nearest


def contiguous(chunks):
    """True when each chunk starts where the one before ended."""
    ends = [c.first + c.count for c in chunks[:-1]]
    return all(c.first == end for c, end in zip(chunks[1:], ends))


@pytest.mark.parametrize("kind", ["roll", "scan"])
def test_iterating_a_stream_gives_every_sample_once(kvsim, kind):
    with kvscope.open("usb:0") as scope:
        scope.configure(channels=(1, 2), vdiv=1.0, rate=SLOW_RATE)
        chunks = list(scope.stream(kind, 1000))
        assert scope.state() != kvscope.State.ROLL
    assert chunks and chunks[0].first == 0 and contiguous(chunks)
    assert sum(c.count for c in chunks) == 1000 and chunks[-1].gaps == 0
    volts = np.concatenate([c.volts for c in chunks], axis=1)
    codes = np.concatenate([c.codes for c in chunks], axis=1)
    assert volts.shape == codes.shape == (2, 1000)
    assert chunks[0].info.streamed == kind and chunks[0].channels == (1, 2)
    assert np.ptp(volts[0]) > 1.0  # the channel-1 sine, not an unfilled buffer
    time = np.concatenate([c.time for c in chunks])
    assert time[0] == 0.0 and np.all(np.diff(time) > 0)


def test_a_callback_gets_every_chunk_and_the_result_counts_them(kvsim):
    seen = []
    with kvscope.open("usb:0") as scope:
        scope.configure(channels=(1,), rate=SLOW_RATE)
        result = scope.roll(600, seen.append)
    assert result.samples == 600 == sum(c.count for c in seen)
    assert result.gaps == 0 and not result.stopped and contiguous(seen)
    assert result.info.streamed == "roll"


def test_stopping_a_stream_early_leaves_roll_mode_and_the_next_capture_works(kvsim):
    with kvscope.open("usb:0") as scope:
        scope.configure(channels=(1,), rate=SLOW_RATE)
        result = scope.roll(100000, lambda chunk: chunk.first + chunk.count >= 200)
        assert result.stopped and 200 <= result.samples < 100000
        assert scope.state() != kvscope.State.ROLL
        for chunk in scope.roll(100000):
            if chunk.first >= 200:
                break
        assert scope.state() != kvscope.State.ROLL
        record = scope.capture(channels=(1,), rate=1e6, length=2048)
    assert not record.info.forced


def test_an_exception_in_the_callback_ends_the_stream_and_reaches_the_caller(kvsim):
    def fail(chunk):
        raise RuntimeError("consumer failed")

    with kvscope.open("usb:0") as scope:
        scope.configure(channels=(1,), rate=SLOW_RATE)
        with pytest.raises(RuntimeError, match="consumer failed"):
            scope.roll(100000, fail)
        assert scope.state() != kvscope.State.ROLL


@pytest.mark.parametrize("kind, samples, error", [
    ("ramp", 100, kvscope.ArgumentError),
    ("roll", 0, kvscope.RangeError),
    ("roll", -5, kvscope.RangeError),
    ("scan", 1.5, kvscope.ArgumentError),
])
def test_a_bad_stream_request_is_refused(kvsim, kind, samples, error):
    with kvscope.open("usb:0") as scope:
        with pytest.raises(error):
            scope.stream(kind, samples, lambda chunk: None)
