"""The tracker set from Python: two textured squares over a textured background, one sliding
behind a post; every object's records against a GuardedTracker of its own, the boxes, the
refusals and additions from another thread."""
import threading
import time

import numpy as np
import pytest

import orvalis
from orvalis import Command, GuardReason, Mode, Param

SIZE = (240, 320)
SIDE = 32
POST = slice(144, 208)  # columns, rows 0 .. 79 only: the lower square never passes behind it
POST_ROWS = slice(0, 80)


def blocks(shape, seed, low, high):
    """Texture of 4 x 4 pixel blocks, which the guard's reduced view still sees."""
    rng = np.random.default_rng(seed)
    small = rng.integers(low, high, (shape[0] // 4 + 1, shape[1] // 4 + 1), dtype=np.uint8)
    return np.kron(small, np.ones((4, 4), dtype=np.uint8))[:shape[0], :shape[1]]


BACKGROUND = blocks(SIZE, 1, 90, 150)
OBJECTS = [blocks((SIDE, SIDE), 2, 0, 256), blocks((SIDE, SIDE), 4, 0, 256)]
POST_TEXTURE = blocks((POST_ROWS.stop, POST.stop - POST.start), 3, 20, 235)


def centre(k, t):
    return (40 + 2 * t, 40) if k == 0 else (260 - t, 170)


def frame(t):
    image = BACKGROUND.copy()
    for k, texture in enumerate(OBJECTS):
        x, y = centre(k, t)
        image[y - SIDE // 2:y + SIDE // 2, x - SIDE // 2:x + SIDE // 2] = texture
    image[POST_ROWS, POST] = POST_TEXTURE
    return image


def box(k, t):
    x, y = centre(k, t)
    return (x - SIDE // 2, y - SIDE // 2, SIDE, SIDE)


def configuration():
    params = orvalis.Params()
    params.frameBufferSize = 2
    params.searchWindowWidth = params.searchWindowHeight = 128
    params.lostModeOption = 1
    return params


def record(params):
    params.processingTimeMks = 0
    return params.encode()


@pytest.mark.parametrize("threads", [False, True])
def test_each_object_matches_a_guarded_tracker_of_its_own(threads):
    objects = orvalis.TrackerSet(num_channels=1, threads=threads, params=configuration())
    ids = [objects.add(box(0, 0))]
    alone = []
    for k in range(2):
        tracker = orvalis.GuardedTracker()
        params = configuration()
        params.rectWidth = params.rectHeight = SIDE
        params.numChannels = 1
        assert tracker.init(params)
        alone.append(tracker)
    alone[0].command(Command.CAPTURE, *map(float, centre(0, 0)))
    modes = []
    for t in range(90):
        if t == 5:
            ids.append(objects.add(box(1, t)))
            alone[1].command(Command.CAPTURE, *map(float, centre(1, t)))
        image = frame(t)
        assert objects.process(image, "GRAY")
        for k, tracker in enumerate(alone[:len(ids)]):
            assert tracker.process(image, "GRAY")
            assert record(objects.params(ids[k])) == record(tracker.params()), (k, t)
            report = objects.report(ids[k])
            assert (report.confidence, report.reason, report.frames_lost) == \
                (tracker.confidence, tracker.reason, tracker.frames_lost), (k, t)
        modes.append(objects.params(ids[0]).mode)
    # The upper square was lost behind the post and found again; the lower one never left TRACKING.
    assert Mode.LOST in modes and modes[-1] == Mode.TRACKING
    assert objects.params(ids[1]).mode == Mode.TRACKING
    x, y, w, h = objects.box(ids[1])
    assert abs(x - box(1, 89)[0]) <= 3 and abs(y - box(1, 89)[1]) <= 3 and (w, h) == (SIDE, SIDE)


def test_refusals_name_what_is_wrong():
    objects = orvalis.TrackerSet(num_channels=1, max_objects=2, params=configuration())
    first = objects.add(box(1, 0))
    early = objects.add_at(5.0, 5.0, SIDE, SIDE)  # judged at the first frame: no frame is known yet
    assert objects.process(frame(0), "GRAY")
    assert "too far left" in objects.refusal(early)
    assert objects.refusal(first) is None
    assert objects.params(early).mode == Mode.FREE
    objects.remove(early)
    assert early not in objects and objects.ids == [first] and len(objects) == 1
    with pytest.raises(ValueError, match="larger than 128 x 128"):
        objects.add((10, 10, 200, 40))
    with pytest.raises(ValueError, match="too far right"):
        objects.add((SIZE[1] - 10, 100, SIDE, SIDE))
    with pytest.raises(ValueError, match="positive width"):
        objects.add((10, 10, 0, 5))
    objects.add(box(0, 1))
    with pytest.raises(ValueError, match="holds 2 objects"):
        objects.add(box(0, 1))
    with pytest.raises(ValueError, match="belongs to the set"):
        objects.set_param(first, Param.FRAME_BUFFER_SIZE, 8)
    with pytest.raises(ValueError, match="belongs to the set"):
        objects.execute_message(first, orvalis.encode_set_param(Param.NUM_CHANNELS, 3))
    for missing in (0, 99, early):
        with pytest.raises(KeyError):
            objects.params(missing)
        with pytest.raises(KeyError):
            objects.command(missing, Command.RESET)
    with pytest.raises(ValueError, match="frame_buffer_size"):
        orvalis.TrackerSet(frame_buffer_size=1)
    # Nothing refused changed the object that was there.
    assert objects.process(frame(1), "GRAY")
    assert objects.params(first).mode == Mode.TRACKING
    assert objects.report(first).reason == GuardReason.TRACKING


def test_commands_guard_switch_and_a_cropped_frame():
    objects = orvalis.TrackerSet(num_channels=1, params=configuration())
    a = objects.add(box(1, 0))
    padded = np.zeros((SIZE[0] + 8, SIZE[1] + 8), dtype=np.uint8)
    for t in range(4):
        padded[4:-4, 4:-4] = frame(t)
        assert objects.process(padded[4:-4, 4:-4], "GRAY")  # not C-contiguous: copied
    assert objects.params(a).mode == Mode.TRACKING
    objects.set_guard(a, False)
    assert objects.guard(a) is False
    objects.command(a, Command.SET_STATIC_MODE)
    assert objects.process(frame(4), "GRAY")
    assert objects.params(a).mode == Mode.STATIC
    assert objects.report(a).reason == GuardReason.OFF
    assert objects.image(a, 1).shape == (256, 256)


def test_objects_added_from_another_thread_join_the_next_frame():
    objects = orvalis.TrackerSet(num_channels=1, params=configuration())
    steady = objects.add(box(1, 0))
    processed = [0]
    added = []

    def adder():
        for i in range(6):
            while processed[0] < 5 * (i + 1):
                time.sleep(0.001)
            t = processed[0]
            added.append((objects.add(box(1, 0)), t))

    worker = threading.Thread(target=adder)
    worker.start()
    still = frame(0)  # a box stays right whichever frame it joins
    for t in range(60):
        assert objects.process(still, "GRAY")
        processed[0] = t + 1
        # The adder's turns come within the frames rather than after the last one.
        time.sleep(0.003)
    worker.join()
    # An add that began just before the last frame joins one of these.
    for _ in range(2):
        assert objects.process(still, "GRAY")
    assert len(added) == 6 and len(objects) == 7
    assert objects.params(steady).mode == Mode.TRACKING
    for oid, before in added:
        # Captured on a frame after the add and tracked on every one since.
        state = objects.params(oid)
        assert state.mode == Mode.TRACKING and 0 < state.frameCounter < 62 - before
