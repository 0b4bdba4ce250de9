#!/usr/bin/env python3
"""Overhead of the Python binding per frame.

Feeds 640 x 640 "BGR3" frames of a bouncing textured square to a tracker with a 128 x 128 search
window and, for every frame, compares the wall time of Tracker.process() seen from Python with
the time the tracker itself reports for the call (processingTimeMks). The difference is what the
binding adds: argument checks, the borrowed frame, releasing and retaking the GIL, the call
through the facade. It also reports the whole cost of a call on a 4 x 4 "GRAY" frame in mode
FREE, where the tracker has next to nothing to do: an upper bound of the binding's fixed cost
while the caches are warm. Exits with status 1 when the mean overhead exceeds 5 % of the tracker's time.

Run with the built module on the path:
  PYTHONPATH=build/release/python /usr/bin/python3 python/bench_binding.py
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np

import orvalis

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests"))
from scene import BouncingSquare  # noqa: E402

LIMIT_PERCENT = 5.0


def small_frame_call_us(calls):
    tracker = orvalis.Tracker()
    tracker.init(tracker.params())
    frame = np.full((4, 4), 100, dtype=np.uint8)
    durations = []
    for _ in range(calls):
        start = time.perf_counter_ns()
        tracker.process(frame, orvalis.Fourcc.GRAY)
        durations.append((time.perf_counter_ns() - start) / 1000.0)
    return statistics.median(durations)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=1000, help="timed frames (default 1000)")
    parser.add_argument("--warmup", type=int, default=50, help="untimed frames first (default 50)")
    args = parser.parse_args()

    tracker = orvalis.Tracker()
    params = tracker.params()
    params.rectWidth = params.rectHeight = 64
    params.searchWindowWidth = params.searchWindowHeight = 128
    params.numChannels = 3
    params.frameBufferSize = 2
    tracker.init(params)

    # Frames are drawn beforehand so that only process() is inside the measurement.
    scene = BouncingSquare(side=32, step=(1, 1))
    total = args.warmup + args.frames
    frames, centres = [], []
    for _ in range(total):
        frames.append(scene.next_frame())
        centres.append((scene.x, scene.y))
    tracker.command(orvalis.Command.CAPTURE, *centres[0])

    wall_us, engine_us = [], []
    for index, frame in enumerate(frames):
        start = time.perf_counter_ns()
        tracker.process(frame, orvalis.Fourcc.BGR3)
        elapsed = time.perf_counter_ns() - start
        if index >= args.warmup:
            wall_us.append(elapsed / 1000.0)
            engine_us.append(float(tracker.params().processingTimeMks))

    small_call_us = small_frame_call_us(args.frames)
    result = tracker.params()
    overhead_us = [wall - engine for wall, engine in zip(wall_us, engine_us)]
    mean_engine = statistics.fmean(engine_us)
    mean_overhead = statistics.fmean(overhead_us)
    percent = 100.0 * mean_overhead / mean_engine
    print(f"frames: {args.frames} timed after {args.warmup}, 640 x 640 BGR3, search window 128 x 128, 3 channels")
    print(f"tracker mode at the end: {orvalis.Mode(result.mode).name}, "
          f"centre ({result.rectX}, {result.rectY}), truth {centres[-1]}")
    print(f"process() from Python: mean {statistics.fmean(wall_us):.1f} us, median {statistics.median(wall_us):.1f} us")
    print(f"tracker's own time:    mean {mean_engine:.1f} us, median {statistics.median(engine_us):.1f} us")
    print(f"binding overhead:      mean {mean_overhead:.2f} us, median {statistics.median(overhead_us):.2f} us "
          f"per frame = {percent:.2f} % of the tracker's time (limit {LIMIT_PERCENT:.0f} %)")
    print(f"whole call on a 4 x 4 GRAY frame, mode FREE: median {small_call_us:.2f} us")
    return 0 if percent <= LIMIT_PERCENT else 1


if __name__ == "__main__":
    sys.exit(main())
