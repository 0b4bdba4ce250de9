"""How the tracker's calls read their arguments: names and integers for formats, commands and
parameters, the ranges of the configuration fields, and the warning about a large frame ring."""
import math
import re
import warnings

import numpy as np
import pytest

import orvalis
from orvalis import Command, Fourcc, Param

BGR = np.zeros((48, 64, 3), dtype=np.uint8)


@pytest.fixture
def tracker():
    tracker = orvalis.Tracker()
    tracker.init(orvalis.Params(frameBufferSize=2))
    return tracker


@pytest.mark.parametrize("fourcc", ["BGR3", "bgr3", "Bgr3", Fourcc.BGR3, 0x33524742, int(Fourcc.BGR3)])
def test_fourcc_as_member_letters_in_any_case_or_code(tracker, fourcc):
    assert tracker.process(BGR, fourcc)
    assert tracker.params().frameWidth == 64


# Each refused format with the error type and what the message must say.
REFUSED_FORMATS = [
    ("bgr4", ValueError, r"fourcc 'bgr4': no such format; process takes NV12, .* GRAY"),
    ("BGR", ValueError, "no such format"),
    ("BGR33", ValueError, "no such format"),
    (123, ValueError, r"fourcc 123: no format has this code; process takes NV12"),
    (-1, ValueError, "no format has this code"),
    (2**40, ValueError, "no format has this code"),
    ("jpeg", ValueError, "fourcc JPEG: process takes the uncompressed formats NV12"),
    (Fourcc.H264, ValueError, "fourcc H264: process takes the uncompressed"),
    (0x43564548, ValueError, "fourcc HEVC: process takes the uncompressed"),
    (None, TypeError, "fourcc: expected a Fourcc, its four letters as a str or its 32-bit code, got NoneType"),
    (3.0, TypeError, "got float"),
    (b"BGR3", TypeError, "got bytes"),
]


@pytest.mark.parametrize("fourcc, error, message", REFUSED_FORMATS)
def test_refused_formats(tracker, fourcc, error, message):
    with pytest.raises(error, match=message):
        tracker.process(BGR, fourcc)
    assert tracker.params().frameWidth == 0


@pytest.mark.parametrize("command", [Command.CAPTURE, "CAPTURE", "capture", "Capture", 1])
def test_command_by_member_name_or_integer(command):
    tracker = orvalis.Tracker()
    tracker.init(orvalis.Params(frameBufferSize=2))
    assert tracker.command(command, 160, 120)
    assert tracker.process(np.zeros((240, 320, 3), dtype=np.uint8))
    assert tracker.params().mode == orvalis.Mode.TRACKING
    assert orvalis.encode_command(command, 160, 120) == orvalis.encode_command(Command.CAPTURE, 160, 120)


@pytest.mark.parametrize("param", [Param.RECT_WIDTH, "RECT_WIDTH", "rect_width", "rectWidth", 3])
def test_param_by_member_name_field_name_or_integer(tracker, param):
    assert tracker.set_param(param, 64)
    assert tracker.process(BGR)
    assert tracker.get_param(param) == 64.0
    assert orvalis.encode_set_param(param, 64) == orvalis.encode_set_param(Param.RECT_WIDTH, 64)


# Calls with a wrong identifier, the error type and what the message must say.
REFUSED_IDENTIFIERS = [
    (lambda t: t.command("CAPTUR"), ValueError, r"command 'CAPTUR': no such Command; the names are CAPTURE, "),
    (lambda t: t.command(""), ValueError, "no such Command"),
    (lambda t: t.command(None), TypeError, "command: expected a Command, its name as a str or an int, got NoneType"),
    (lambda t: t.command(1.0), TypeError, "got float"),
    (lambda t: t.command(True), TypeError, "got bool"),
    (lambda t: t.command(2**31), ValueError, "command 2147483648: not a 32-bit identifier"),
    (lambda t: t.command(Param.RECT_WIDTH), TypeError, "got Param"),
    (lambda t: t.set_param("RECT_WIDHT", 64), ValueError, r"param 'RECT_WIDHT': no such Param; the names are "),
    (lambda t: t.set_param(Command.CAPTURE, 64), TypeError, "param: expected a Param"),
    (lambda t: t.get_param("width"), ValueError, "no such Param"),
    (lambda t: orvalis.encode_command("nope"), ValueError, "no such Command"),
    (lambda t: orvalis.encode_set_param(None, 1.0), TypeError, "expected a Param"),
]


@pytest.mark.parametrize("call, error, message", REFUSED_IDENTIFIERS)
def test_refused_identifiers(tracker, call, error, message):
    with pytest.raises(error, match=message):
        call(tracker)


def test_unknown_integer_identifiers_are_left_to_the_tracker(tracker):
    assert [tracker.command(c) for c in (0, 16, -5)] == [False, False, False]
    assert [tracker.set_param(p, 1.0) for p in (0, 13, Param.RESERVED_PARAM)] == [False, False, False]
    assert tracker.get_param(99) == -1.0


# Configuration fields, a value inside and values outside their range, and the range's text.
RANGES = [
    ("searchWindowWidth", Param.SEARCH_WINDOW_WIDTH, 128, [0, 127, 129, 512], "128 or 256"),
    ("searchWindowHeight", Param.SEARCH_WINDOW_HEIGHT, 256, [-256, 255], "128 or 256"),
    ("rectWidth", Param.RECT_WIDTH, 16, [15, 129, 500], "16 to 128"),
    ("rectHeight", Param.RECT_HEIGHT, 128, [0, 129], "16 to 128"),
    ("lostModeOption", Param.LOST_MODE_OPTION, 2, [-1, 3], "0 to 2"),
    ("frameBufferSize", Param.FRAME_BUFFER_SIZE, 1024, [1, 1025], "2 to 1024"),
    ("maxFramesInLostMode", Param.MAX_FRAMES_IN_LOST_MODE, 1, [0, 2049], "1 to 2048"),
    ("numChannels", Param.NUM_CHANNELS, 3, [0, 4], "1 to 3"),
]


@pytest.mark.parametrize("field, param, good, bad, allowed", RANGES, ids=[r[0] for r in RANGES])
def test_ranges_in_params_init_and_set_param(tracker, field, param, good, bad, allowed):
    assert getattr(orvalis.Params(**{field: good}), field) == good
    assert tracker.set_param(param, good)
    for value in bad:
        with pytest.raises(ValueError, match=f"^Params: {field} must be {allowed}, got {value}$"):
            orvalis.Params(**{field: value})
        record = orvalis.Params(frameBufferSize=2)
        setattr(record, field, value)  # any record can be built, for messages
        with pytest.raises(ValueError, match=f"^init: {field} must be {allowed}, got {value}$"):
            tracker.init(record)
        with pytest.raises(ValueError, match=f"^set_param: {field} must be {allowed}, got {value}"):
            tracker.set_param(param, value)


def test_the_params_docstring_names_every_range():
    doc = " ".join(orvalis.Params.__init__.__doc__.split())
    for field, _, _, _, allowed in RANGES:
        assert re.search(rf"\b{field}\b[^;]* {allowed}\b", doc), field


def test_a_refused_value_reaches_nothing():
    tracker = orvalis.Tracker()
    tracker.init(orvalis.Params(rectWidth=40, frameBufferSize=2))
    record = orvalis.Params(rectWidth=64)
    record.numChannels = 5
    with pytest.raises(ValueError, match="numChannels"):
        tracker.init(record)
    with pytest.raises(ValueError):
        tracker.set_param(Param.RECT_WIDTH, 500)
    assert tracker.process(BGR)
    assert (tracker.params().rectWidth, tracker.params().numChannels) == (40, 3)


def test_set_param_checks_the_value_the_tracker_applies(tracker):
    # The tracker truncates toward zero: 128.9 is 128 and taken, 15.9 is 15 and refused.
    assert tracker.set_param(Param.RECT_WIDTH, 128.9)
    with pytest.raises(ValueError, match="rectWidth must be 16 to 128, got 15.9"):
        tracker.set_param(Param.RECT_WIDTH, 15.9)
    for value in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match="rectHeight must be 16 to 128"):
            tracker.set_param(Param.RECT_HEIGHT, value)
    assert tracker.set_param(Param.MULTIPLE_THREADS, 7.0)  # flags take any value
    assert tracker.process(BGR)
    assert tracker.get_param(Param.RECT_WIDTH) == 128.0


def test_a_large_ring_warns_once_per_size():
    tracker = orvalis.Tracker()
    tracker.init(orvalis.Params())  # 128 slots
    frame = np.zeros((576, 768, 3), dtype=np.uint8)  # 3 x 128 x 768 x 576 bytes = 162 MiB
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tracker.process(frame)
        tracker.process(frame)
    assert [w.category for w in caught] == [orvalis.RingMemoryWarning]
    assert issubclass(orvalis.RingMemoryWarning, UserWarning)
    message = str(caught[0].message)
    assert "128 slots of 768 x 576 takes 162 MiB" in message and "frameBufferSize=2" in message
    assert caught[0].filename == __file__

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tracker.init(orvalis.Params(frameBufferSize=2))
        tracker.process(frame)
        small = orvalis.Tracker()
        small.init(orvalis.Params())
        small.process(np.zeros((480, 640, 3), dtype=np.uint8))  # 113 MiB: below the warning
    assert caught == []


def test_the_warning_can_be_made_an_error():
    tracker = orvalis.Tracker()
    tracker.init(orvalis.Params())
    with warnings.catch_warnings():
        warnings.simplefilter("error", orvalis.RingMemoryWarning)
        with pytest.raises(orvalis.RingMemoryWarning):
            tracker.process(np.zeros((1080, 1920), dtype=np.uint8), "GRAY")
    assert tracker.params().frameWidth == 0
