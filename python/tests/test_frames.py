"""How Tracker.process reads numpy arrays: the layout of each format, and the arrays it refuses
before anything reaches the tracker."""
import numpy as np
import pytest

import orvalis
from orvalis import Command, Fourcc, Param

# Format, array shape, and the frame width and height that shape stands for.
LAYOUTS = [
    ("BGR3", (48, 64, 3), 64, 48),
    ("RGB3", (48, 64, 3), 64, 48),
    ("YUV3", (48, 64, 3), 64, 48),
    ("GRAY", (48, 64), 64, 48),
    ("NV12", (72, 64), 64, 48),
    ("NV21", (72, 64), 64, 48),
    ("YU12", (72, 64), 64, 48),
    ("YV12", (72, 64), 64, 48),
    ("NV12", (10, 5), 5, 7),      # odd height: 7 + 7 // 2 rows
    ("YUYV", (48, 128), 64, 48),
    ("UYVY", (48, 128), 64, 48),
    ("UYVY", (3, 6), 3, 3),       # odd width
]


def blank(shape):
    return np.full(shape, 100, dtype=np.uint8)


@pytest.fixture
def tracker():
    tracker = orvalis.Tracker()
    tracker.init(tracker.params())
    return tracker


@pytest.mark.parametrize("letters, shape, width, height", LAYOUTS)
def test_each_format_reads_its_byte_layout(tracker, letters, shape, width, height):
    assert tracker.process(blank(shape), letters)
    params = tracker.params()
    assert (params.frameWidth, params.frameHeight) == (width, height)
    assert tracker.process(blank(shape), getattr(Fourcc, letters))


def test_read_only_arrays_are_taken(tracker):
    frame = np.frombuffer(bytes(48 * 64), dtype=np.uint8).reshape(48, 64)
    assert not frame.flags.writeable
    assert tracker.process(frame, "GRAY")


@pytest.mark.parametrize("shape", [(0, 0, 3), (0, 64, 3), (48, 0, 3)])
def test_an_array_without_pixels_reaches_the_tracker_as_an_empty_frame(tracker, shape):
    assert tracker.command(Command.CAPTURE, 160, 120)
    assert tracker.process(blank((240, 320, 3)))
    assert tracker.params().mode == orvalis.Mode.TRACKING
    assert tracker.process(np.zeros(shape, dtype=np.uint8)) is False
    assert tracker.params().mode == orvalis.Mode.FREE


BGR = np.zeros((48, 64, 3), dtype=np.uint8)
GRAY = np.zeros((48, 64), dtype=np.uint8)

REFUSED = [
    ("BGR3", BGR.astype(np.float32), "dtype float32"),
    ("BGR3", BGR.astype(np.int8), "dtype int8"),
    ("GRAY", GRAY.astype(np.uint16), "dtype uint16"),
    ("GRAY", GRAY.astype(bool), "dtype bool"),
    ("BGR3", BGR[:, ::2], "non-contiguous"),
    ("BGR3", BGR.transpose(1, 0, 2), "non-contiguous"),
    ("GRAY", np.asfortranarray(GRAY), "non-contiguous"),
    ("GRAY", np.zeros((48, 128), dtype=np.uint8)[:, :64], "non-contiguous"),
    ("BGR3", GRAY, r"shape \(48, 64\)"),
    ("BGR3", np.zeros((48, 64, 4), dtype=np.uint8), r"shape \(48, 64, 4\)"),
    ("RGB3", np.zeros((48, 64, 1), dtype=np.uint8), r"shape \(48, 64, 1\)"),
    ("GRAY", BGR, r"shape \(48, 64, 3\)"),
    ("GRAY", np.zeros(48 * 64, dtype=np.uint8), r"shape \(3072,\)"),
    ("NV12", np.zeros((71, 64), dtype=np.uint8), r"shape \(71, 64\)"),  # no height gives 71 rows
    ("YV12", BGR, r"shape \(48, 64, 3\)"),
    ("YUYV", np.zeros((48, 127), dtype=np.uint8), r"shape \(48, 127\)"),
    ("UYVY", np.zeros((48, 64, 2), dtype=np.uint8), r"shape \(48, 64, 2\)"),
]


@pytest.mark.parametrize("letters, image, found", REFUSED)
def test_refused_arrays_name_what_was_expected(tracker, letters, image, found):
    with pytest.raises(ValueError, match=found) as refusal:
        tracker.process(image, letters)
    message = str(refusal.value)
    assert message.startswith(letters + " image: expected a C-contiguous uint8 numpy array of shape")


@pytest.mark.parametrize("fourcc", ["JPEG", Fourcc.H264, Fourcc.HEVC, "ABCD", "BGR", "BGR33", 0x33524742, None])
def test_refused_formats(tracker, fourcc):
    with pytest.raises(ValueError, match="fourcc"):
        tracker.process(BGR, fourcc)


@pytest.mark.parametrize("image", [BGR.tolist(), bytes(48 * 64 * 3), None])
def test_non_arrays_are_a_type_error(tracker, image):
    with pytest.raises(TypeError, match="expected a numpy array"):
        tracker.process(image)


def test_nothing_reaches_the_tracker_from_a_refused_call(tracker):
    assert tracker.set_param(Param.RECT_WIDTH, 64)
    assert tracker.command(Command.CAPTURE, 160, 120)
    bad_calls = [(image, letters) for letters, image, _ in REFUSED] + [(BGR, "JPEG"), (BGR.tolist(), "BGR3")]
    for image, letters in bad_calls:
        with pytest.raises((ValueError, TypeError)):
            tracker.process(image, letters)
    params = tracker.params()
    # A frame that reached the tracker would have applied the queued change and capture.
    assert (params.rectWidth, params.mode, params.frameWidth) == (72, orvalis.Mode.FREE, 0)
    assert tracker.process(blank((240, 320, 3)))
    params = tracker.params()
    assert (params.rectWidth, params.mode, params.frameWidth) == (64, orvalis.Mode.TRACKING, 320)
