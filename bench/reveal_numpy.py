#!/usr/bin/env python3
"""A plain window method for the repeat distances of a stereogram, in numpy:
the reference that bench/reveal_compare.sh times depthmap reveal against.

  reveal_numpy.py INPUT OUTPUT.pgm [--range MIN MAX]

For every distance D of the range, the sum over all channels of
|p(x) - p(x - D)| is summed over an 11 x 11 window (a summed-area table);
each pixel takes the D of the least sum. The range is handed in, or comes
from the picture's autocorrelation: the mean difference over shifts, its
deepest dip taken to its fundamental, and distances from half of that to a
fifth beyond it. The picture is read by Pillow and worked on in strips of
rows, so that memory stays modest; the output is a PGM of D * 255 / MAX.
"""
import sys

import numpy as np
from PIL import Image

Image.MAX_IMAGE_PIXELS = None
WINDOW = 11
HALF = WINDOW // 2
STRIP = 256


def fnRange(pic):
    rows = pic[:: max(1, pic.shape[0] // 32)].astype(np.int16)
    iLast = pic.shape[1] // 2
    profile = np.array([np.abs(rows[:, s:] - rows[:, :-s]).sum(axis=-1).mean()
                        for s in range(1, iLast + 1)])
    shifts = np.arange(1, iLast + 1)
    trend = np.maximum.accumulate(profile)
    iDeepest = int(np.argmax((trend - profile)[4:])) + 4
    dDepth = trend[iDeepest] - profile[iDeepest]
    iFar = shifts[iDeepest]
    for iParts in (3, 2):
        iPart = int(round(iFar / iParts))
        if iPart > 4 and trend[iPart - 1] - profile[iPart - 1] > 0.7 * dDepth:
            iFar = iPart
            break
    return max(2, iFar // 2), iFar + iFar // 5 + 1


def fnBox(cost):
    # 11 x 11 sums of a strip's costs through a summed-area table.
    table = np.zeros((cost.shape[0] + 1, cost.shape[1] + 1), np.int32)
    table[1:, 1:] = cost.cumsum(0).cumsum(1)
    iH, iW = cost.shape
    y0 = np.clip(np.arange(iH) - HALF, 0, iH)
    y1 = np.clip(np.arange(iH) + HALF + 1, 0, iH)
    x0 = np.clip(np.arange(iW) - HALF, 0, iW)
    x1 = np.clip(np.arange(iW) + HALF + 1, 0, iW)
    return (table[y1][:, x1] - table[y0][:, x1] - table[y1][:, x0] + table[y0][:, x0])


def fnReveal(pic, iMin, iMax):
    iHeight, iWidth = pic.shape[:2]
    out = np.zeros((iHeight, iWidth), np.uint16)
    for iTop in range(0, iHeight, STRIP):
        iFrom, iTo = max(0, iTop - HALF), min(iHeight, iTop + STRIP + HALF)
        strip = pic[iFrom:iTo].astype(np.int16)
        best = np.full((iTo - iFrom, iWidth), np.iinfo(np.int32).max, np.int32)
        bestD = np.zeros((iTo - iFrom, iWidth), np.uint16)
        for iD in range(iMin, iMax + 1):
            cost = np.full((iTo - iFrom, iWidth), 255, np.int32)
            cost[:, iD:] = np.minimum(np.abs(strip[:, iD:] - strip[:, :-iD]).sum(axis=-1), 255)
            sums = fnBox(cost)
            better = sums < best
            best[better] = sums[better]
            bestD[better] = iD
        out[iTop:min(iHeight, iTop + STRIP)] = bestD[iTop - iFrom:iTop - iFrom + STRIP]
    return out


def main(argv):
    if len(argv) not in (3, 6):
        sys.exit(__doc__)
    img = Image.open(argv[1])
    pic = np.asarray(img.convert("RGB") if img.mode not in ("L", "RGB") else img)
    if pic.ndim == 2:
        pic = pic[:, :, None]
    iMin, iMax = (int(argv[4]), int(argv[5])) if len(argv) == 6 else fnRange(pic)
    distances = fnReveal(pic, iMin, iMax)
    view = (distances.astype(np.uint32) * 255 // max(iMax, 1)).astype(np.uint8)
    Image.fromarray(view).save(argv[2], format="PPM")
    print(f"range {iMin}..{iMax}", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv)
