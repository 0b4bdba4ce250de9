"""The drift guard from Python: a textured square slides behind a textured post; the guarded
tracker reports LOST while it is hidden and TRACKING on it when it is back, the engine alone
stays on the post."""
import numpy as np
import pytest

import orvalis
from orvalis import Command, GuardReason, Mode

SIZE = (240, 320)
SIDE = 32
POST = slice(144, 208)


def blocks(shape, seed, low, high):
    """Texture of 4 x 4 pixel blocks, which the guard's reduced view still sees."""
    rng = np.random.default_rng(seed)
    small = rng.integers(low, high, (shape[0] // 4 + 1, shape[1] // 4 + 1), dtype=np.uint8)
    return np.kron(small, np.ones((4, 4), dtype=np.uint8))[:shape[0], :shape[1]]


BACKGROUND = blocks(SIZE, 1, 90, 150)
OBJECT = blocks((SIDE, SIDE), 2, 0, 256)
POST_TEXTURE = blocks((SIZE[0], POST.stop - POST.start), 3, 20, 235)


def centre(t):
    return 40 + 2 * t, 120


def frame(t, post=True):
    image = BACKGROUND.copy()
    x, y = centre(t)
    image[y - SIDE // 2:y + SIDE // 2, x - SIDE // 2:x + SIDE // 2] = OBJECT
    if post:
        image[:, POST] = POST_TEXTURE
    return image


def visible(t):
    left = centre(t)[0] - SIDE // 2
    covered = max(0, min(left + SIDE, POST.stop) - max(left, POST.start))
    return 1.0 - covered / SIDE


def run(tracker, frames=120, post=True):
    params = tracker.params()
    params.rectWidth = params.rectHeight = SIDE
    params.searchWindowWidth = params.searchWindowHeight = 128
    params.numChannels = 1
    params.lostModeOption = 1
    assert tracker.init(params)
    assert tracker.command(Command.CAPTURE, *map(float, centre(0)))
    steps = []
    for t in range(frames):
        assert tracker.process(frame(t, post), "GRAY")
        steps.append((tracker.params(), getattr(tracker, "confidence", None), getattr(tracker, "reason", None)))
    return steps


def on_object(params, t):
    x, y = centre(t)
    return abs(params.rectX - x) <= SIDE // 4 and abs(params.rectY - y) <= SIDE // 4


def test_hidden_object_is_reported_lost_and_found_again():
    steps = run(orvalis.GuardedTracker())
    hidden = [t for t in range(120) if visible(t) < 0.5]
    back = hidden[-1] + 1
    for t in hidden[4:]:
        params, confidence, reason = steps[t]
        assert params.mode == Mode.LOST, t
        assert reason in (GuardReason.OBJECT_HIDDEN, GuardReason.APPEARANCE_MISMATCH), t
        assert 0.0 <= confidence < 0.5, t
    refound = next(t for t in range(back, 120) if steps[t][2] == GuardReason.REFOUND)
    assert refound <= back + 4
    for t in range(refound, 120):
        params, confidence, _ = steps[t]
        assert params.mode == Mode.TRACKING and on_object(params, t), t
        assert 0.5 <= confidence <= 1.0, t


def test_visible_object_never_leaves_tracking():
    tracker = orvalis.GuardedTracker()
    for t, (params, confidence, reason) in enumerate(run(tracker, post=False)):
        assert params.mode == Mode.TRACKING and on_object(params, t), t
        assert reason == GuardReason.TRACKING and confidence >= 0.5, t
    assert tracker.frames_lost == 0


def test_guard_off_reports_the_engine_alone():
    plain = run(orvalis.Tracker())
    tracker = orvalis.GuardedTracker(guard=False)
    assert not tracker.guard
    guarded = run(tracker)
    for t, ((expected, _, _), (got, _, reason)) in enumerate(zip(plain, guarded)):
        assert (expected.mode, expected.rectX, expected.rectY, expected.correlation) == \
            (got.mode, got.rectX, got.rectY, got.correlation), t
        assert reason == GuardReason.OFF
    # The engine alone ends on the post, still reporting TRACKING.
    assert plain[-1][0].mode == Mode.TRACKING and not on_object(plain[-1][0], 119)


def test_commands_messages_and_switching_the_guard():
    tracker = orvalis.GuardedTracker()
    assert tracker.guard and tracker.reason == GuardReason.NO_TRACK
    run(tracker, frames=5, post=False)
    assert tracker.execute_message(orvalis.encode_command(Command.RESET))
    assert tracker.process(frame(5, post=False), "GRAY")
    assert tracker.params().mode == Mode.FREE and tracker.reason == GuardReason.NO_TRACK
    tracker.guard = False
    assert tracker.process(frame(6, post=False), "GRAY")
    assert tracker.reason == GuardReason.OFF
    with pytest.raises(ValueError):
        tracker.process(np.zeros((4, 4, 2), dtype=np.uint8), "GRAY")


def test_parameter_values_are_checked_as_for_tracker():
    tracker = orvalis.GuardedTracker()
    with pytest.raises(ValueError, match="rectWidth"):
        tracker.set_param(orvalis.Param.RECT_WIDTH, 500)
    assert tracker.set_param(orvalis.Param.RECT_WIDTH, 64)


@pytest.mark.parametrize("guard", [True, False], ids=["guard", "engine-alone"])
def test_cv_tracker_reports_the_hidden_object_lost_unless_the_guard_is_off(guard):
    tracker = orvalis.CvTracker(guard=guard)
    assert tracker.guard is guard
    x, y = centre(0)
    assert tracker.init(frame(0), (x - SIDE // 2, y - SIDE // 2, SIDE, SIDE))
    lost = []
    for t in range(1, 120):
        ok, box = tracker.update(frame(t))
        assert ok == (tracker.params().mode == Mode.TRACKING), t
        if not ok:
            lost.append(t)
            assert tracker.reason in (GuardReason.OBJECT_HIDDEN, GuardReason.APPEARANCE_MISMATCH), t
            assert tracker.confidence < 0.5, t
        if visible(t) < 0.25:
            assert not ok if guard else ok, t
    if guard:
        assert lost and ok, "lost while hidden, then found again"
        assert abs(box[0] + SIDE // 2 - centre(119)[0]) <= 4
    else:
        assert not lost and tracker.reason == GuardReason.OFF and tracker.confidence == 0.0
        assert abs(box[0] + SIDE // 2 - centre(119)[0]) > SIDE, "the engine alone stays on the post"
