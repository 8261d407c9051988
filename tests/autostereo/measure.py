#!/usr/bin/python3
"""Measures a stereogram with Pillow and numpy alone, sharing nothing with
the program that made it: how far apart its pixels repeat, and how often
ground beside a shape repeats at the shape's distance (an echo).

  measure.py repeat PICTURE X0 X1 LO HI
      the median over rows of the repeat from LO to HI pixels, to a
      hundredth of a pixel, that best fits columns X0..X1 (least squared
      difference to the row shifted by it, linearly interpolated)
  measure.py ramp PICTURE WINDOW
      for a row whose repeats are read from standard input, one a column:
      the median over rows of the median over windows of WINDOW columns
      along the row of |repeat found - repeat expected|, the expectation
      taken where the pair of the window's centre is centred
  measure.py echo PICTURE Y0 Y1 RIGHT NEAR_LO NEAR_HI FAR_LO FAR_HI
      over rows Y0..Y1 through a nearer box on a ground, the box's right
      edge at column RIGHT: the box's repeat and the ground's (whole pixels,
      the distances at which most columns match over nearly all rows), then
      the share of ground pixels right of the box, over one ground repeat,
      equal to the pixel a box repeat to their left; chance is the share of
      equal pairs of random dots
"""
import sys

import numpy as np
from PIL import Image


def load(name):
    im = Image.open(name)
    if im.mode not in ("L", "RGB"):
        im = im.convert("RGB" if im.mode in ("P", "RGBA") else "L")
    a = np.asarray(im, dtype=np.float64)
    return a if a.ndim == 3 else a[:, :, None]


def costs(row, x0, x1, shifts):
    """Mean squared difference of row[x0:x1] to the row at x - d, for every
    d of shifts (linear interpolation between pixels)."""
    x = np.arange(x0, x1)[None, :] - shifts[:, None]
    i = np.floor(x).astype(int)
    f = (x - i)[:, :, None]
    i = np.clip(i, 0, row.shape[0] - 2)
    s = row[i] * (1 - f) + row[i + 1] * f
    return np.mean((row[x0:x1][None] - s) ** 2, axis=(1, 2))


def best_repeat(row, x0, x1, lo, hi):
    whole = np.arange(lo, min(hi, x0) + 1, dtype=np.float64)
    d0 = whole[int(np.argmin(costs(row, x0, x1, whole)))]
    fine = np.arange(d0 - 1.0, d0 + 1.0001, 0.01)
    return float(fine[int(np.argmin(costs(row, x0, x1, fine)))])


def rows_of(pic, count):
    return np.linspace(pic.shape[0] * 0.15, pic.shape[0] - 1, count).astype(int)


def repeat(pic, x0, x1, lo, hi):
    return np.median([best_repeat(pic[y], x0, x1, lo, hi) for y in rows_of(pic, 16)])


def ramp(pic, window, expected):
    lo, hi = int(min(expected)) - 2, int(max(expected)) + 3
    errs = []
    for y in rows_of(pic, 12):
        row_errs = []
        for x0 in range(hi + 2, pic.shape[1] - window, window):
            d = best_repeat(pic[y], x0, x0 + window, lo, hi)
            centre = x0 + (window - 1) / 2.0 - d / 2.0
            row_errs.append(abs(d - expected[int(round(centre))]))
        errs.append(np.median(row_errs))
    return np.median(errs)


def echo(pic, y0, y1, right, near, far):
    band = pic[y0:y1]
    w = band.shape[1]

    def matches(d):
        m = np.zeros(w)
        m[d:] = np.mean(np.all(band[:, d:] == band[:, :-d], axis=2), axis=0)
        return m

    def distance(lo, hi):
        return max(range(lo, hi + 1), key=lambda d: np.sum(matches(d) > 0.97))

    d_near, d_far = distance(*near), distance(*far)
    right += 2
    a = band[:, right:right + d_far]
    b = band[:, right - d_near:right + d_far - d_near]
    return np.mean(np.all(a == b, axis=2))


def main():
    mode, pic = sys.argv[1], load(sys.argv[2])
    args = [int(v) for v in sys.argv[3:]]
    if mode == "repeat":
        print("%.2f" % repeat(pic, *args))
    elif mode == "ramp":
        expected = [float(v) for v in sys.stdin.read().split()]
        print("%.3f" % ramp(pic, args[0], expected))
    elif mode == "echo":
        print("%.3f" % echo(pic, args[0], args[1], args[2], args[3:5], args[5:7]))


main()
