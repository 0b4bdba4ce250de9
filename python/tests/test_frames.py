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
    assert message.startswith(letters + " image: expected a uint8 numpy array of shape")


def textured(shape, seed=7):
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


# Views a cv2 user passes: each is copied and must reach the tracker as the same pixels as its
# C-contiguous copy, which the diagnostic window image of a capture shows.
LARGE_BGR = textured((300, 400, 3))
LARGE_GRAY = textured((300, 400))
VIEWS = [
    ("cropped region", "BGR3", LARGE_BGR[30:270, 40:360]),
    ("every other column", "BGR3", LARGE_BGR[:240, ::2][:, :320]),
    ("flipped rows", "BGR3", LARGE_BGR[::-1][:240, :320]),
    ("transposed", "BGR3", LARGE_BGR[:320, :240].transpose(1, 0, 2)),
    ("channels reversed", "RGB3", LARGE_BGR[:240, :320, ::-1]),
    ("grey region", "GRAY", LARGE_GRAY[10:250, 20:340]),
    ("Fortran order", "GRAY", np.asfortranarray(LARGE_GRAY[:240, :320])),
]


@pytest.mark.parametrize("what, letters, view", VIEWS, ids=[v[0] for v in VIEWS])
def test_non_contiguous_views_are_copied(what, letters, view):
    assert not view.flags.c_contiguous
    windows = []
    for image in (view, np.ascontiguousarray(view)):
        tracker = orvalis.Tracker()
        tracker.init(orvalis.Params(numChannels=1, frameBufferSize=2))
        assert tracker.command(Command.CAPTURE, 160, 120)
        assert tracker.process(image, letters)
        assert tracker.params().mode == orvalis.Mode.TRACKING
        windows.append(tracker.image(0))
    assert windows[0].any()
    np.testing.assert_array_equal(windows[0], windows[1])


def test_a_copied_view_leaves_the_array_as_it_was(tracker):
    before = LARGE_BGR.copy()
    assert tracker.process(LARGE_BGR[30:270, 40:360])
    assert tracker.process(LARGE_BGR[:100, :100])  # a smaller frame after a larger one
    np.testing.assert_array_equal(LARGE_BGR, before)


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
