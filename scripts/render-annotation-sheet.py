#!/usr/bin/python3
"""Renders review sheets for a walker annotation of a video.

Each sheet holds enlarged crops around one walker at successive annotated
frames, with that walker's box in red and every other annotated walker's box
thin and labelled, so that position, extent and identity can be checked by eye.
With --overview the sheets show whole frames at half size with all boxes.
"""
import argparse
import csv
import os
import sys

try:
    import cv2
    import numpy as np
except ImportError:
    sys.exit("render-annotation-sheet: needs python3-opencv and python3-numpy (apt-get install python3-opencv)")

COLOURS = [(0, 0, 255), (0, 200, 0), (255, 0, 0), (0, 200, 255), (255, 0, 255), (255, 255, 0)]


def read_boxes(path):
    boxes = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row.get("x", "") == "":
                box = None
            else:
                box = tuple(int(row[k]) for k in "xywh")
            visible = row.get("visible", "1") != "0"
            boxes.setdefault(int(row["frame"]), {})[int(row["walker"])] = (box, visible)
    return boxes


def read_frames(video, wanted):
    cap = cv2.VideoCapture(video)
    if not cap.isOpened():
        sys.exit(f"render-annotation-sheet: cannot open {video}")
    frames, n, last = {}, 0, max(wanted)
    while n <= last:
        ok, image = cap.read()
        if not ok:
            break
        if n in wanted:
            frames[n] = image
        n += 1
    return frames


def draw_boxes(image, at_frame, main, scale, offset):
    for walker, (box, visible) in sorted(at_frame.items()):
        if box is None:
            continue
        x, y, w, h = box
        p0 = (int((x - offset[0]) * scale), int((y - offset[1]) * scale))
        p1 = (int((x + w - offset[0]) * scale), int((y + h - offset[1]) * scale))
        colour = COLOURS[(walker - 1) % len(COLOURS)]
        thick = 2 if walker == main else 1
        if not visible:
            colour = tuple(c // 2 for c in colour)
        cv2.rectangle(image, p0, p1, colour, thick)
        cv2.putText(image, str(walker), (p0[0], max(p0[1] - 3, 12)), cv2.FONT_HERSHEY_SIMPLEX, 0.5, colour, 1)


def draw_ticks(tile, x0, y0, scale):
    # Edge ticks every 10 image pixels (longer every 50) let a box edge be read off to a few pixels.
    h, w = tile.shape[:2]
    for gx in range(x0 - x0 % 10 + 10, x0 + w // scale, 10):
        length = 12 if gx % 50 == 0 else 5
        px = (gx - x0) * scale
        cv2.line(tile, (px, h - 1), (px, h - 1 - length), (0, 255, 255), 1)
    for gy in range(y0 - y0 % 10 + 10, y0 + h // scale, 10):
        length = 12 if gy % 50 == 0 else 5
        py = (gy - y0) * scale
        cv2.line(tile, (w - 1, py), (w - 1 - length, py), (0, 255, 255), 1)


def crop_tile(image, at_frame, walker, frame, size, scale):
    cw, ch = size
    box = at_frame.get(walker, (None, True))[0]
    if box is None:
        cx, cy = image.shape[1] // 2, image.shape[0] // 2
    else:
        cx, cy = box[0] + box[2] // 2, box[1] + box[3] // 2
    x0, y0 = cx - cw // 2, cy - ch // 2
    padded = cv2.copyMakeBorder(image, ch, ch, cw, cw, cv2.BORDER_CONSTANT, value=(40, 40, 40))
    tile = padded[y0 + ch:y0 + 2 * ch, x0 + cw:x0 + 2 * cw]
    tile = cv2.resize(tile, (cw * scale, ch * scale), interpolation=cv2.INTER_CUBIC)
    draw_ticks(tile, x0, y0, scale)
    draw_boxes(tile, at_frame, walker, scale, (x0, y0))
    state = at_frame.get(walker, (None, True))
    label = f"w{walker} f{frame}" + ("" if state[1] else " hidden") + ("" if state[0] else " nobox")
    cv2.putText(tile, label, (4, 20), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (0, 255, 255), 2)
    return tile


def sheets(tiles, cols, rows):
    per = cols * rows
    for s in range(0, len(tiles), per):
        part = tiles[s:s + per]
        blank = np.zeros_like(part[0])
        part += [blank] * (per - len(part))
        yield np.vstack([np.hstack(part[r * cols:(r + 1) * cols]) for r in range(rows)])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("csv", help="annotation: walker,frame,x,y,w,h[,visible]")
    ap.add_argument("outdir", help="directory for the sheets (created)")
    ap.add_argument("--video", default="/usr/share/doc/opencv-doc/examples/data/vtest.avi")
    ap.add_argument("--walker", type=int, action="append", help="walker(s) to render; default all")
    ap.add_argument("--first", type=int, default=0, help="first frame to render")
    ap.add_argument("--last", type=int, default=10 ** 9, help="last frame to render")
    ap.add_argument("--crop", default="160x200", help="crop size around the walker, WxH pixels")
    ap.add_argument("--scale", type=int, default=2, help="enlargement of the crops")
    ap.add_argument("--grid", default="4x2", help="crops per sheet, COLSxROWS")
    ap.add_argument("--overview", action="store_true", help="whole frames at half size instead of crops")
    args = ap.parse_args()

    if not os.path.isfile(args.csv):
        sys.exit(f"render-annotation-sheet: no such file {args.csv}")
    boxes = read_boxes(args.csv)
    wanted = {f for f in boxes if args.first <= f <= args.last}
    if not wanted:
        sys.exit("render-annotation-sheet: no annotated frames in the range")
    cols, rows = (int(v) for v in args.grid.split("x"))
    crop = tuple(int(v) for v in args.crop.split("x"))
    frames = read_frames(args.video, wanted)
    os.makedirs(args.outdir, exist_ok=True)

    if args.overview:
        tiles = []
        for f in sorted(frames):
            tile = cv2.resize(frames[f], None, fx=0.5, fy=0.5, interpolation=cv2.INTER_AREA)
            draw_boxes(tile, boxes[f], None, 0.5, (0, 0))
            cv2.putText(tile, f"f{f}", (4, 20), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (0, 255, 255), 2)
            tiles.append(tile)
        groups = {"overview": tiles}
    else:
        walkers = args.walker or sorted({w for at in boxes.values() for w in at})
        groups = {}
        for w in walkers:
            # Frames where the walker cannot be placed have nothing to crop; the overview shows them.
            groups[f"walker{w}"] = [crop_tile(frames[f], boxes[f], w, f, crop, args.scale)
                                    for f in sorted(frames) if boxes[f].get(w, (None,))[0] is not None]
    for name, tiles in groups.items():
        for i, sheet in enumerate(sheets(tiles, cols, rows)):
            path = os.path.join(args.outdir, f"{name}-{i:02d}.png")
            cv2.imwrite(path, sheet)
            print(path)


if __name__ == "__main__":
    main()
