"""orvalis.CvTracker, used as cv2's trackers are: init(frame, box), then update(frame) -> (ok, box),
on a generated sequence, with boxes that fit the tracking rectangle and boxes that need scaling.
Also Tracker.capture_refusal, which says why a capture did not start a track."""
import math

import numpy as np
import pytest

import orvalis


def smooth_texture(shape, seed, passes):
    rng = np.random.default_rng(seed)
    image = rng.integers(0, 256, shape).astype(np.float32)
    for _ in range(passes):  # a box blur, repeated: texture at a scale the tracker can hold on to
        image = (image + np.roll(image, 1, 0) + np.roll(image, -1, 0) + np.roll(image, 1, 1) + np.roll(image, -1, 1)) / 5
    image -= image.min()
    return (image * (255 / image.max())).astype(np.uint8)


class Glide:
    """A textured object moving over a textured 640 x 480 background by `step` per frame."""

    def __init__(self, size, start=(60, 50), step=(3, 2)):
        self.background = smooth_texture((480, 640, 3), 1, 6)
        self.object = smooth_texture((size[1], size[0], 3), 2, 2)
        self.size, self.start, self.step = size, start, step

    def box(self, i):
        return (self.start[0] + self.step[0] * i, self.start[1] + self.step[1] * i, *self.size)

    def frame(self, i):
        frame = self.background.copy()
        x, y, w, h = self.box(i)
        frame[y:y + h, x:x + w] = self.object
        return frame


def centre_error(a, b):
    return math.hypot(a[0] + a[2] / 2 - b[0] - b[2] / 2, a[1] + a[3] / 2 - b[1] - b[3] / 2)


@pytest.mark.parametrize("size, scale", [((64, 48), 1.0), ((200, 120), 0.64), ((96, 200), 0.64), ((10, 10), 1.6)],
                         ids=["fits", "wide-200", "tall-200", "small-10"])
def test_follows_the_object_in_frame_pixels(size, scale):
    glide = Glide(size)
    tracker = orvalis.CvTracker()
    assert tracker.init(glide.frame(0), glide.box(0))
    assert tracker.refusal is None
    assert tracker.scale == pytest.approx(scale, abs=0.01)
    assert max(tracker.params().rectWidth, tracker.params().rectHeight) <= 128
    for i in range(1, 50):
        ok, box = tracker.update(glide.frame(i))
        assert ok, i
        assert all(type(v) is int for v in box)
        # two and a half pixels of the tracked (scaled) frame
        assert centre_error(box, glide.box(i)) <= 2.5 / scale, (i, box, glide.box(i))
        assert box[2:] == pytest.approx(size, abs=2)


def test_cropped_regions_and_grey_frames():
    glide = Glide((200, 160), step=(2, 1))
    # A cv2 user crops a region of a larger frame; the region is wrapped without numpy's help.
    larger = np.zeros((600, 800, 3), dtype=np.uint8)
    region = larger[50:530, 100:740]
    cropped = orvalis.CvTracker()
    grey = orvalis.CvTracker(orvalis.Params(numChannels=1, frameBufferSize=2))
    region[:] = glide.frame(0)
    assert cropped.init(region, glide.box(0))
    assert grey.init(glide.frame(0)[:, :, 1].copy(), glide.box(0))
    for i in range(1, 25):
        region[:] = glide.frame(i)
        ok, box = cropped.update(region)
        assert ok and centre_error(box, glide.box(i)) <= 4, (i, box)
        ok, box = grey.update(np.ascontiguousarray(glide.frame(i)[:, :, 1]))
        assert ok and centre_error(box, glide.box(i)) <= 4, (i, box)
        flipped = orvalis.CvTracker()  # a view numpy must copy first: rows flipped back again
        assert flipped.init(glide.frame(i)[::-1][::-1], glide.box(i))


def test_refused_starts_say_why():
    glide = Glide((40, 40), start=(100, 100), step=(0, 0))
    frame = glide.frame(0)
    tracker = orvalis.CvTracker()
    assert tracker.init(frame, glide.box(0))
    assert not tracker.init(frame, (650, 100, 40, 40))
    assert tracker.refusal.startswith("the box does not fit the 640 x 480 frame: ")
    assert tracker.update(frame) == (False, (650, 100, 40, 40))
    assert tracker.params().mode == orvalis.Mode.FREE
    assert not tracker.init(frame, (500, 500, 300, 200))
    assert "scaled by 0.42" in tracker.refusal
    assert tracker.init(frame, glide.box(0)) and tracker.refusal is None


BAD_ARGUMENTS = [
    (np.zeros((48, 64, 3), dtype=np.float32), (1, 2, 3, 4), ValueError, r"frame: expected a uint8 .* got dtype float32"),
    (np.zeros((48, 64, 2), dtype=np.uint8), (1, 2, 3, 4), ValueError, r"shape \(48, 64, 2\)"),
    (np.zeros(48, dtype=np.uint8), (1, 2, 3, 4), ValueError, r"shape \(48\)"),
    ([[0]], (1, 2, 3, 4), TypeError, "frame: expected a uint8 numpy array .* got list"),
    (np.zeros((48, 64, 3), dtype=np.uint8), (1, 2, 3), ValueError, r"box: expected \(x, y, width, height\)"),
    (np.zeros((48, 64, 3), dtype=np.uint8), (1, 2, 0, 4), ValueError, "positive width and height"),
    (np.zeros((48, 64, 3), dtype=np.uint8), "1234", ValueError, "box: expected"),
    (np.zeros((48, 64, 3), dtype=np.uint8), (1, 2, math.nan, 4), ValueError, "box: expected"),
    (np.zeros((48, 64, 3), dtype=np.uint8), (1, 2, "a", 4), ValueError, "box: expected"),
]


@pytest.mark.parametrize("frame, box, error, message", BAD_ARGUMENTS)
def test_bad_arguments(frame, box, error, message):
    with pytest.raises(error, match=message):
        orvalis.CvTracker().init(frame, box)


def test_boxes_as_numpy_values_and_floats():
    glide = Glide((64, 48))
    tracker = orvalis.CvTracker()
    assert tracker.init(glide.frame(0), np.array(glide.box(0), dtype=np.int32))
    assert tracker.init(glide.frame(0), tuple(float(v) + 0.2 for v in glide.box(0)))
    ok, box = tracker.update(glide.frame(1))
    assert ok and centre_error(box, glide.box(1)) <= 2.5


def test_parameters_are_checked():
    with pytest.raises(ValueError, match="CvTracker: numChannels must be 1 to 3, got 0"):
        record = orvalis.Params()
        record.numChannels = 0
        orvalis.CvTracker(record)


def test_tracker_tells_why_a_capture_was_refused():
    tracker = orvalis.Tracker()
    tracker.init(orvalis.Params(frameBufferSize=2))
    frame = np.zeros((576, 768, 3), dtype=np.uint8)
    assert tracker.capture_refusal() is None
    tracker.command("CAPTURE", 760, 303)
    tracker.process(frame)
    reason = tracker.capture_refusal()
    assert tracker.params().mode == orvalis.Mode.FREE
    assert "right" in reason and "768" in reason, reason
    tracker.command("CAPTURE", 384, 288)
    tracker.process(frame)
    assert tracker.params().mode == orvalis.Mode.TRACKING and tracker.capture_refusal() is None
