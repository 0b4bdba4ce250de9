"""Params and ParamsMask: defaults, attributes, and the parameter record message."""
import struct

import pytest

import orvalis

# The 34 fields in message order, with their encoded width and their value in a new record.
FIELDS = [
    ("mode", 4, 0), ("rectX", 4, 0), ("rectY", 4, 0), ("rectWidth", 4, 72), ("rectHeight", 4, 72),
    ("objectX", 4, 0), ("objectY", 4, 0), ("objectWidth", 4, 72), ("objectHeight", 4, 72),
    ("lostModeFrameCounter", 4, 0), ("frameCounter", 4, 0), ("frameWidth", 4, 0), ("frameHeight", 4, 0),
    ("searchWindowWidth", 4, 256), ("searchWindowHeight", 4, 256), ("searchWindowX", 4, 0),
    ("searchWindowY", 4, 0), ("lostModeOption", 4, 0), ("frameBufferSize", 4, 128),
    ("maxFramesInLostMode", 4, 128), ("trackingBufferIndex", 4, 0), ("frameBufferIndex", 4, 0),
    ("velX", 4, 0.0), ("velY", 4, 0.0), ("correlation", 4, 0.0), ("rectAutoSize", 1, False),
    ("rectAutoPosition", 1, False), ("multipleThreads", 1, False), ("numChannels", 4, 3),
    ("reservedParam", 4, 0), ("processingTimeMks", 4, 0), ("custom1", 4, 0.0), ("custom2", 4, 0.0),
    ("custom3", 4, 0.0),
]
NAMES = [name for name, _, _ in FIELDS]
FLOATS = {"velX", "velY", "correlation", "custom1", "custom2", "custom3"}
BOOLS = {"rectAutoSize", "rectAutoPosition", "multipleThreads"}


def record(**values):
    """A record with any field values: Params(**fields) checks the configuration ranges, plain
    assignment does not, as a record for a message may hold anything."""
    params = orvalis.Params()
    for name, value in values.items():
        setattr(params, name, value)
    return params


def zeroed():
    return record(**{name: (False if name in BOOLS else 0) for name in NAMES})


def distinct_record():
    """Every field set to a value of its own, away from the defaults and from 0."""
    values = {}
    for number, name in enumerate(NAMES, start=1):
        if name in FLOATS:
            values[name] = -number - 0.25
        elif name in BOOLS:
            values[name] = True
        elif name == "mode":
            values[name] = 0xFFFFFFFF
        else:
            values[name] = -1000 * number
    return record(**values)


def test_new_record_holds_the_defaults():
    params = orvalis.Params()
    assert {name: getattr(params, name) for name in NAMES} == {name: value for name, _, value in FIELDS}
    assert all(type(getattr(params, name)) is bool for name in BOOLS)
    assert all(type(getattr(params, name)) is float for name in FLOATS)


def test_keyword_construction_and_refused_values():
    params = orvalis.Params(rectWidth=64, velX=1.5, multipleThreads=True)
    assert (params.rectWidth, params.velX, params.multipleThreads, params.rectHeight) == (64, 1.5, True, 72)
    with pytest.raises(TypeError, match="rectWidht"):
        orvalis.Params(rectWidht=64)
    with pytest.raises(TypeError):
        orvalis.Params(rectX=2**31)
    with pytest.raises(TypeError):
        params.rectX = 2**31
    with pytest.raises(TypeError):
        params.mode = -1
    params.mode = 2**32 - 1
    params.rectX = -2**31
    assert (params.mode, params.rectX) == (2**32 - 1, -2**31)


def test_float_fields_are_single_precision():
    params = orvalis.Params(velX=0.1)
    assert params.velX == struct.unpack("<f", struct.pack("<f", 0.1))[0]


def test_mode_and_velx_under_a_mask():
    params = orvalis.Params(mode=1, velX=1.5)
    message = params.encode(orvalis.ParamsMask(False, mode=True, velX=True))
    assert message == bytes.fromhex("02 01 04 80 00 02 00 00 01 00 00 00 00 00 c0 3f")

    decoded = orvalis.Params.decode(message)
    expected = zeroed()
    expected.mode, expected.velX = 1, 1.5
    assert decoded == expected


def test_new_record_without_mask():
    message = orvalis.Params().encode()
    assert len(message) == 135
    assert message[:8] == bytes.fromhex("02 01 04 ff ff ff ff ff")
    nonzero = {offset: byte for offset, byte in enumerate(message[8:], start=8) if byte}
    assert nonzero == {20: 0x48, 24: 0x48, 36: 0x48, 40: 0x48, 61: 1, 65: 1, 80: 0x80, 84: 0x80, 111: 3}


def test_full_record_layout_and_round_trip():
    params = distinct_record()
    message = params.encode()
    offset = 8
    for name, width, _ in FIELDS:
        value = getattr(params, name)
        code = "<f" if name in FLOATS else "<?" if name in BOOLS else "<I" if name == "mode" else "<i"
        assert message[offset:offset + width] == struct.pack(code, value), name
        offset += width
    assert offset == len(message) == 135
    assert orvalis.Params.decode(message) == params


def test_mask_selecting_every_field_clears_the_spare_header_bits():
    message = distinct_record().encode(orvalis.ParamsMask())
    assert message[3:8] == bytes.fromhex("ff ff ff ff c0")
    assert message[8:] == distinct_record().encode()[8:]


@pytest.mark.parametrize("number", range(1, 35), ids=NAMES)
def test_single_field_under_a_mask(number):
    name, width, _ = FIELDS[number - 1]
    params = distinct_record()
    message = params.encode(orvalis.ParamsMask(False, **{name: True}))
    assert len(message) == 8 + width
    header = bytearray(5)
    header[(number - 1) // 8] = 0x80 >> ((number - 1) % 8)
    assert message[3:8] == bytes(header)

    expected = zeroed()
    setattr(expected, name, getattr(params, name))
    assert orvalis.Params.decode(message) == expected


def test_decode_of_a_bare_header_zeroes_every_field():
    assert orvalis.Params.decode(bytes.fromhex("02 01 04 00 00 00 00 00")) == zeroed()


def test_decode_ignores_spare_header_bits_and_trailing_bytes_and_reads_any_nonzero_flag_byte():
    message = bytearray(orvalis.Params(rectAutoSize=True).encode(orvalis.ParamsMask(False, rectAutoSize=True)))
    message[7] |= 0x3F
    message[8] = 7
    message += b"\x55\x66"
    expected = zeroed()
    expected.rectAutoSize = True
    assert orvalis.Params.decode(bytes(message)) == expected


@pytest.mark.parametrize("message", [
    bytes.fromhex("02 01 04 00 00 00 00"),                 # 7 bytes: no whole header
    bytes.fromhex("02 01 05 00 00 00 00 00"),              # minor version 5
    bytes.fromhex("02 02 04 00 00 00 00 00"),              # major version 2
    bytes.fromhex("01 01 04 00 00 00 00 00"),              # a parameter change's type byte
    bytes.fromhex("02 01 04 80 00 00 00 00 01 00 00"),     # mode announced, 3 of its 4 bytes
    bytes.fromhex("02 01 04 00 00 00 04 00 00"),           # rectAutoSize announced, no byte
    b"",
], ids=["short", "minor", "major", "type", "cut-int", "cut-bool", "empty"])
def test_refused_record_messages(message):
    with pytest.raises(ValueError, match="refused"):
        orvalis.Params.decode(message)


def test_every_cut_of_a_full_record_is_refused():
    message = distinct_record().encode()
    for length in range(len(message)):
        with pytest.raises(ValueError):
            orvalis.Params.decode(message[:length])
    assert orvalis.Params.decode(message + b"\x00") == distinct_record()


def test_decode_takes_any_contiguous_bytes_like_object():
    message = orvalis.Params(rectX=5).encode()
    assert orvalis.Params.decode(bytearray(message)).rectX == 5
    assert orvalis.Params.decode(memoryview(message)).rectX == 5
    with pytest.raises(ValueError, match="contiguous"):
        orvalis.Params.decode(memoryview(message + message)[::2])
    with pytest.raises(TypeError):
        orvalis.Params.decode("not bytes")


def test_mask_flags():
    mask = orvalis.ParamsMask()
    assert all(getattr(mask, name) is True for name in NAMES)
    mask = orvalis.ParamsMask(False, custom3=True)
    assert [name for name in NAMES if getattr(mask, name)] == ["custom3"]
    assert orvalis.Params().encode(mask)[3:8] == bytes.fromhex("00 00 00 00 40")
    with pytest.raises(TypeError):
        orvalis.ParamsMask(custom4=True)


def test_versions():
    assert orvalis.version() == {"Ostrel": "1.4.1", "Orvalis": "9.0.1", "LumoTracker": "9.0.1", "Frame": "5.0.6"}
    assert orvalis.__version__ == "9.0.1"
