"""Parameter-change and command messages, and their execution by a tracker."""
import math
import struct

import numpy as np
import pytest

import orvalis
from orvalis import Command, Param

SET_RECT_WIDTH_64 = bytes.fromhex("01 01 04 03 00 00 00 00 00 80 42")
CAPTURE_320_240 = bytes.fromhex("00 01 04 01 00 00 00 00 00 a0 43 00 00 70 43 00 00 80 bf")


def test_encoders_write_the_documented_bytes():
    assert orvalis.encode_set_param(Param.RECT_WIDTH, 64.0) == SET_RECT_WIDTH_64
    assert orvalis.encode_command(Command.CAPTURE, 320.0, 240.0, -1.0) == CAPTURE_320_240
    assert orvalis.encode_command(Command.CAPTURE, 320.0, 240.0) == CAPTURE_320_240
    assert orvalis.encode_command(Command.RESET) == bytes.fromhex("00 01 04 03 00 00 00") + struct.pack("<fff", -1, -1, -1)


def test_decoders_read_them_back():
    assert orvalis.decode_command(SET_RECT_WIDTH_64) == (1, Param.RECT_WIDTH, 64.0, 0.0, 0.0)
    kind, command, *values = orvalis.decode_command(CAPTURE_320_240)
    assert (kind, command, values) == (0, Command.CAPTURE, [320.0, 240.0, -1.0])
    assert type(command) is Command


@pytest.mark.parametrize("identifier", [0, 100, 16, -1, 2**31 - 1, -2**31])
def test_identifiers_outside_the_tables_travel_unchanged(identifier):
    change = orvalis.encode_set_param(identifier, 2.0)
    assert change[3:7] == struct.pack("<i", identifier)
    assert orvalis.decode_command(change) == (1, identifier, 2.0, 0.0, 0.0)
    command = orvalis.encode_command(identifier, 1.0, 2.0, 3.0)
    assert command[3:7] == struct.pack("<i", identifier)
    decoded = orvalis.decode_command(command)
    assert decoded == (0, identifier, 1.0, 2.0, 3.0) and type(decoded[1]) is int


@pytest.mark.parametrize("value", [0.0, -0.0, 1e-45, 3.4028234663852886e38, math.inf, -math.inf, 1e300])
def test_values_travel_as_single_precision_floats(value):
    single = struct.unpack("<f", struct.pack("<f", value))[0] if abs(value) < 1e39 else math.copysign(math.inf, value)
    change = orvalis.encode_set_param(Param.RECT_HEIGHT, value)
    assert change[7:] == struct.pack("<f", single)
    decoded = orvalis.decode_command(change)[2]
    assert decoded == single and math.copysign(1, decoded) == math.copysign(1, single)


def test_nan_arguments_survive_the_round_trip():
    _, _, first, second, third = orvalis.decode_command(orvalis.encode_command(Command.MOVE_RECT, math.nan, 1.0))
    assert math.isnan(first) and (second, third) == (1.0, -1.0)


@pytest.mark.parametrize("message", [
    SET_RECT_WIDTH_64 + b"\x00",        # parameter change of 12 bytes
    CAPTURE_320_240[:18],               # command of 18 bytes
    CAPTURE_320_240 + b"\x00",          # command of 20 bytes
    SET_RECT_WIDTH_64[:10],             # 10 bytes
    b"",
    b"\x02" + CAPTURE_320_240[1:],      # a record's type byte
    b"\x03" + SET_RECT_WIDTH_64[1:],    # unknown type byte
    b"\x00\x01\x05" + CAPTURE_320_240[3:],  # minor version 5
    b"\x01\x00\x04" + SET_RECT_WIDTH_64[3:],  # major version 0
], ids=["change-12", "command-18", "command-20", "10-bytes", "empty", "type-2", "type-3", "minor", "major"])
def test_invalid_messages(message):
    with pytest.raises(ValueError, match="not a valid message"):
        orvalis.decode_command(message)


@pytest.fixture
def tracker():
    tracker = orvalis.Tracker()
    tracker.init(tracker.params())
    return tracker


def gray_frame():
    return np.full((240, 320), 128, dtype=np.uint8)


def test_executed_parameter_change_shows_after_the_next_frame(tracker):
    assert tracker.execute_message(SET_RECT_WIDTH_64)
    assert tracker.get_param(Param.RECT_WIDTH) == 72.0
    assert tracker.process(gray_frame(), "GRAY")
    assert tracker.get_param(Param.RECT_WIDTH) == 64.0
    assert tracker.params().rectWidth == 64


def test_executed_command_captures(tracker):
    assert tracker.execute_message(orvalis.encode_command(Command.CAPTURE, 160.0, 120.0))
    assert tracker.process(gray_frame(), orvalis.Fourcc.GRAY)
    assert tracker.params().mode == orvalis.Mode.TRACKING


@pytest.mark.parametrize("message", [
    orvalis.encode_command(16, 1.0, 2.0, 3.0),
    orvalis.encode_set_param(Param.RESERVED_PARAM, 1.0),
    SET_RECT_WIDTH_64[:10],
    b"\x02" + CAPTURE_320_240[1:],
], ids=["command-16", "reserved-param", "10-bytes", "type-2"])
def test_refused_messages_queue_nothing(tracker, message):
    assert tracker.execute_message(message) is False
    assert tracker.execute_message(bytearray(message)) is False
    before = tracker.params()
    assert tracker.process(gray_frame(), "GRAY")
    after = tracker.params()
    assert (after.mode, after.rectWidth, after.reservedParam) == (before.mode, before.rectWidth, -1)


def test_identifier_checks_of_the_control_calls(tracker):
    assert [tracker.set_param(p, 1.0) for p in (Param.RESERVED_PARAM, 0, 13)] == [False, False, False]
    assert tracker.set_param(Param.LOST_MODE_OPTION, 1.0) and tracker.set_param(5, 2.0)
    assert [tracker.get_param(p) for p in (Param.RESERVED_PARAM, 0, 13)] == [-1.0, -1.0, -1.0]
    assert [tracker.command(c) for c in (0, 16)] == [False, False]
    assert tracker.command(Command.CHANGE_RECT_SIZE, 1000.0, 1000.0) and tracker.command(3)
    assert tracker.get_param(Param.RECT_AUTO_SIZE) == 0.0


def test_enumerations_carry_the_identifiers_and_compare_with_integers():
    params = ["SEARCH_WINDOW_WIDTH", "SEARCH_WINDOW_HEIGHT", "RECT_WIDTH", "RECT_HEIGHT", "LOST_MODE_OPTION",
              "FRAME_BUFFER_SIZE", "MAX_FRAMES_IN_LOST_MODE", "RECT_AUTO_SIZE", "RECT_AUTO_POSITION",
              "MULTIPLE_THREADS", "NUM_CHANNELS", "RESERVED_PARAM"]
    commands = ["CAPTURE", "CAPTURE_PERCENTS", "RESET", "SET_INERTIAL_MODE", "SET_LOST_MODE", "SET_STATIC_MODE",
                "ADJUST_RECT_SIZE", "ADJUST_RECT_POSITION", "MOVE_RECT", "SET_RECT_POSITION",
                "SET_RECT_POSITION_PERCENTS", "MOVE_SEARCH_WINDOW", "SET_SEARCH_WINDOW_POSITION",
                "SET_SEARCH_WINDOW_POSITION_PERCENTS", "CHANGE_RECT_SIZE"]
    modes = ["FREE", "TRACKING", "LOST", "INERTIAL", "STATIC"]
    for enumeration, names, first in ((Param, params, 1), (Command, commands, 1), (orvalis.Mode, modes, 0)):
        assert {name: int(member) for name, member in enumeration.__members__.items()} == \
            {name: value for value, name in enumerate(names, start=first)}
    formats = orvalis.Fourcc.__members__
    assert sorted(formats) == sorted(["NV12", "NV21", "YU12", "YV12", "RGB3", "BGR3", "YUV3", "YUYV", "UYVY",
                                      "GRAY", "H264", "HEVC", "JPEG"])
    assert all(int(code) == int.from_bytes(name.encode(), "little") for name, code in formats.items())

    assert orvalis.Mode.TRACKING == 1 and 1 == orvalis.Mode.TRACKING and orvalis.Mode.TRACKING != 2
    assert Param.RECT_WIDTH != Command.RESET and not (Param.RECT_WIDTH == Command.RESET)
    assert {orvalis.Mode.LOST: "lost"}[2] == "lost"
