#!/usr/bin/env python3
"""Scores orvalis_track's defaults on annotated walkers of vtest.avi from the annotated box and
from starts 2 px either way: on-object share (IoU > 0.5 while visible), honest share (TRACKING
exactly when on the object), long-term F-score (precision: mean IoU over the frames reported
TRACKING, 0 where the walker is hidden; recall: mean IoU over the visible frames, 0 where not
TRACKING) and the share of visible frames reported TRACKING far from the walker (IoU below 0.1,
a stand-in for identity switches, as the other people are not annotated). With --compare, also
prints the guard's rows of orvalis_compare on the synthetic occlusion sequences.

usage: guard-scores.py ORVALIS_TRACK [ANNOTATION.csv] [--compare ORVALIS_COMPARE]
                       [-- extra orvalis_track options]
"""
import csv
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

VIDEO = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"


def iou(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    w = min(ax + aw, bx + bw) - max(ax, bx)
    h = min(ay + ah, by + bh) - max(ay, by)
    if w <= 0 or h <= 0:
        return 0.0
    inter = w * h
    return inter / (aw * ah + bw * bh - inter)


def load_truth(path):
    truth = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            w = int(row["walker"])
            box = None
            if row["w"] and int(row["w"]) > 0:
                box = tuple(int(row[k]) for k in ("x", "y", "w", "h"))
            truth.setdefault(w, {})[int(row["frame"])] = (box, row["visible"] == "1" and box is not None)
    return truth


def run(tool, start, extra, frames):
    (cx, cy, w, h) = start
    with tempfile.NamedTemporaryFile(suffix=".csv", delete=False) as out:
        path = out.name
    subprocess.run([tool, VIDEO, "--start", "0", "--at", f"{cx},{cy}", "--rect", f"{w},{h}", "--csv", path,
                    "--quiet"] + extra, check=True)
    rows = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            rows[int(row["frame"])] = row
    os.unlink(path)
    return rows


def score(rows, frames):
    on = visible = honest = total = wrong = 0
    p_sum = p_n = r_sum = 0.0
    for frame, (box, vis) in frames.items():
        row = rows.get(frame)
        if row is None:
            continue
        tracking = row["mode"] == "TRACKING"
        value = 0.0
        if box is not None and row["rectWidth"]:
            w, h = int(row["rectWidth"]), int(row["rectHeight"])
            value = iou((int(row["rectX"]) - w // 2, int(row["rectY"]) - h // 2, w, h), box)
        holds = vis and value > 0.5
        total += 1
        honest += tracking == holds
        if vis:
            visible += 1
            on += holds
            r_sum += value if tracking else 0.0
        if tracking:
            p_n += 1
            p_sum += value if vis else 0.0
            if vis and value < 0.1:
                wrong += 1
    precision = p_sum / p_n if p_n else 0.0
    recall = r_sum / visible if visible else 0.0
    f = 2 * precision * recall / (precision + recall) if precision + recall > 0 else 0.0
    return dict(on=on / max(visible, 1), honest=honest / max(total, 1), f=f, wrong=wrong / max(visible, 1))


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    compare = None
    if "--compare" in args:
        at = args.index("--compare")
        compare = args[at + 1]
        args = args[:at] + args[at + 2:]
    tool = args[0]
    annotation = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "data",
                                                            "vtest-walkers.csv")
    truth = load_truth(annotation)
    jobs = []
    for walker, frames in sorted(truth.items()):
        first = min(frames)
        box = frames[first][0]
        cx, cy = box[0] + box[2] // 2, box[1] + box[3] // 2
        for d in (0, -2, 2):
            jobs.append((walker, d, (cx + d, cy + d, box[2], box[3]), frames))
    with ThreadPoolExecutor(max_workers=5) as pool:
        results = list(pool.map(lambda j: (j, score(run(tool, j[2], extra, j[3]), j[3])), jobs))
    keys = ("f", "on", "honest", "wrong")
    print("walker start   " + "  ".join(f"{k:>6}" for k in keys))
    for (walker, d, _, _), s in results:
        print(f"{walker:6} {d:+5}   " + "  ".join(f"{s[k]:6.3f}" for k in keys))
    mean = {k: sum(s[k] for _, s in results) / len(results) for k in keys}
    print("mean           " + "  ".join(f"{mean[k]:6.3f}" for k in keys))
    if compare:
        prefixes = ("behind a post", "held out: behind", "hidden for")
        with ThreadPoolExecutor(max_workers=len(prefixes)) as pool:
            tables = pool.map(lambda p: subprocess.run([compare, "--only", p], check=True, capture_output=True,
                                                       text=True).stdout, prefixes)
        for table in tables:
            for line in table.splitlines():
                cells = [c.strip() for c in line.strip("|").split("|")]
                # Only the occlusion table's rows: the score tables below it name the guard too.
                if "guard, 3 channels" in line and len(cells) > 10:
                    print(f"{cells[0]}: honest {cells[8]}, false alarms {cells[9]}, recovery {cells[10]}")


if __name__ == "__main__":
    main()
