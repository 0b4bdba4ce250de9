"""Control calls from another Python thread while process() runs."""
import sys
import threading
import time

import numpy as np
import pytest

import orvalis
from orvalis import Command, Mode, Param
from scene import BouncingSquare


@pytest.fixture
def no_forced_switches():
    """With a switch interval far longer than the test, a thread waiting for the GIL runs only
    while the holder blocks or releases it, so progress made during process() proves that
    process() released the GIL."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    yield
    sys.setswitchinterval(interval)


def test_commands_from_another_thread_while_frames_are_processed(no_forced_switches):
    tracker = orvalis.Tracker()
    params = tracker.params()
    params.rectWidth = params.rectHeight = 64
    params.searchWindowWidth = params.searchWindowHeight = 128
    params.frameBufferSize = 2
    tracker.init(params)
    scene = BouncingSquare(side=32, step=(1, 1))
    tracker.command(Command.CAPTURE, scene.x, scene.y)
    tracker.process(scene.next_frame())

    stop = threading.Event()
    calls = {"count": 0, "refused": 0, "last_option": None, "widths": set()}

    def controller():
        option = 0
        while not stop.is_set():
            option = (option + 1) % 3
            accepted = [
                tracker.set_param(Param.LOST_MODE_OPTION, option),
                tracker.command(Command.MOVE_SEARCH_WINDOW, 0.0, 0.0),
                tracker.execute_message(orvalis.encode_set_param(Param.MAX_FRAMES_IN_LOST_MODE, 200 + option)),
            ]
            calls["refused"] += accepted.count(False)
            calls["widths"].add(tracker.params().frameWidth)
            tracker.get_param(Param.RECT_WIDTH)
            calls["last_option"] = option
            calls["count"] += 1
            time.sleep(0)  # blocks briefly, so the processing thread gets the GIL back

    thread = threading.Thread(target=controller)
    thread.start()
    calls_during_process = 0
    try:
        for _ in range(60):
            frame = scene.next_frame()
            before = calls["count"]
            assert tracker.process(frame)
            calls_during_process += calls["count"] > before
            params = tracker.params()
            assert params.mode == Mode.TRACKING
            assert abs(params.rectX - scene.x) <= 2 and abs(params.rectY - scene.y) <= 2
    finally:
        stop.set()
        thread.join()

    assert calls_during_process > 0, "the controller never ran while a frame was processed"
    assert calls["refused"] == 0
    assert calls["widths"] == {640}
    assert tracker.process(scene.next_frame())
    assert tracker.get_param(Param.LOST_MODE_OPTION) == calls["last_option"]
    assert tracker.get_param(Param.MAX_FRAMES_IN_LOST_MODE) == 200 + calls["last_option"]


def test_processing_calls_from_two_threads_take_turns():
    tracker = orvalis.Tracker()
    tracker.init(tracker.params())
    frames = [np.full((240, 320, 3), value, dtype=np.uint8) for value in (90, 160)]
    results = []

    def worker(frame):
        for _ in range(30):
            results.append(tracker.process(frame))
            results.append(tracker.image(0).shape == (256, 256))

    threads = [threading.Thread(target=worker, args=(frame,)) for frame in frames]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [True] * 120
    assert tracker.params().frameWidth == 320
