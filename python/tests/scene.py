"""A textured square bouncing over a flat background, drawn as numpy frames, and the conversions
of those frames into the other pixel formats the tests feed to the tracker."""
import numpy as np


class BouncingSquare:
    """Each call of next_frame() moves the square by one step, reversing an axis at the bounds,
    and draws a 640 x 640 BGR frame: one background value per frame, fresh texture in the square.
    The square covers columns x - side/2 .. x + side/2 - 1 and the same rows around y."""

    size = 640

    def __init__(self, side=64, start=(300, 260), step=(2, 1), bounds=(200, 440), seed=1):
        self.half = side // 2
        self.x, self.y = start
        self.dx, self.dy = step
        self.low, self.high = bounds
        self.rng = np.random.default_rng(seed)

    def next_frame(self):
        self.x += self.dx
        if self.x <= self.low or self.x >= self.high:
            self.dx = -self.dx
        self.y += self.dy
        if self.y <= self.low or self.y >= self.high:
            self.dy = -self.dy
        frame = np.full((self.size, self.size, 3), self.rng.integers(123, 133), dtype=np.uint8)
        side = 2 * self.half
        texture = np.stack([self.rng.integers(low, low + 10, (side, side)) for low in (230, 200, 30)], axis=-1)
        frame[self.y - self.half:self.y + self.half, self.x - self.half:self.x + self.half] = texture
        return frame


def _planes(bgr):
    b, g, r = (bgr[..., k].astype(np.float32) for k in range(3))
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = 128.0 + 0.564 * (b - y)
    v = 128.0 + 0.713 * (r - y)
    return y, u, v


def _bytes(plane):
    return np.clip(np.rint(plane), 0, 255).astype(np.uint8)


def to_gray(bgr):
    """The luma of a BGR frame as an (h, w) "GRAY" array."""
    return _bytes(_planes(bgr)[0])


def to_nv12(bgr):
    """A BGR frame of even size as an (h + h/2, w) "NV12" array: the luma plane, then one row of
    interleaved U, V pairs per two luma rows, each pair the mean of its 2 x 2 block."""
    h, w = bgr.shape[:2]
    y, u, v = _planes(bgr)
    block_mean = lambda plane: plane.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    chroma = np.stack([block_mean(u), block_mean(v)], axis=-1).reshape(h // 2, w)
    return np.ascontiguousarray(np.concatenate([_bytes(y), _bytes(chroma)], axis=0))
