"""The tracker follows a moving textured square fed as numpy frames, and shows its internal
images as numpy arrays."""
import numpy as np
import pytest

import orvalis
from orvalis import Command, Mode
from scene import BouncingSquare, to_gray, to_nv12

FORMATS = {"BGR3": lambda bgr: bgr, "GRAY": to_gray, "NV12": to_nv12}


def configured_tracker(window=256, rect=128, channels=3):
    tracker = orvalis.Tracker()
    params = tracker.params()
    params.rectWidth = params.rectHeight = rect
    params.searchWindowWidth = params.searchWindowHeight = window
    params.numChannels = channels
    params.frameBufferSize = 2
    assert tracker.init(params)
    return tracker


@pytest.mark.parametrize("letters", sorted(FORMATS))
def test_square_is_tracked_for_200_frames(letters):
    convert = FORMATS[letters]
    tracker = configured_tracker()
    scene = BouncingSquare()
    assert tracker.command(Command.CAPTURE, *(float(v) for v in (scene.x, scene.y)))
    assert tracker.process(convert(scene.next_frame()), letters)
    reversals = 0
    for frame_number in range(200):
        step = (scene.dx, scene.dy)
        frame = convert(scene.next_frame())
        reversals += step != (scene.dx, scene.dy)
        assert tracker.process(frame, letters)
        params = tracker.params()
        assert params.mode == Mode.TRACKING, frame_number
        assert abs(params.rectX - scene.x) <= 2 and abs(params.rectY - scene.y) <= 2, \
            (frame_number, (params.rectX, params.rectY), (scene.x, scene.y))
    assert reversals >= 1, "the path should include a bounce"
    assert params.frameCounter == 200, "one analysis per frame after the capture"
    assert (params.frameWidth, params.frameHeight) == (640, 640)


def test_diagnostic_images_cover_the_search_window_only():
    tracker = configured_tracker(window=128, rect=64)
    scene = BouncingSquare(side=32)
    assert tracker.command(Command.CAPTURE, scene.x, scene.y)
    for _ in range(5):
        assert tracker.process(scene.next_frame())
    assert tracker.params().mode == Mode.TRACKING

    for kind in (0, 1, 2):
        image = tracker.image(kind)
        assert image.shape == (256, 256) and image.dtype == np.uint8 and image.flags.c_contiguous
        assert image[:128, :128].any(), kind
        assert not image[128:, :].any() and not image[:, 128:].any(), kind
    window = tracker.image(0)[:128, :128]
    # The window is centred on the square, which is brighter than the background in every channel
    # but red: the centre of the window image differs from its corners.
    assert window[64, 64] != window[2, 2]
    assert not tracker.image(3).any() and not tracker.image(-1).any()

    first, second = tracker.image(0), tracker.image(0)
    first[:] = 0
    assert second.any(), "each call returns an array of its own"
