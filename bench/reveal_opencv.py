#!/usr/bin/python3
"""OpenCV's block matcher (cv2.StereoBM) on an autostereogram, as a whole
process: the picture read, its disparities over the range given, the map
written as a 16-bit PNG. The picture is its own pair: pixel x of the left
view matches pixel x - D of the right, which is the picture again.

  reveal_opencv.py IN OUT MIN MAX [THREADS]

MIN and MAX are the repeat distances to search (StereoBM takes a multiple
of 16 distances from MIN on; the extra are searched too). THREADS (1 by
default) sets cv2.setNumThreads. Prints the seconds of the match alone on
standard output."""
import sys
import time

import cv2
import numpy as np


def main(argv):
    strIn, strOut, iMin, iMax = argv[1], argv[2], int(argv[3]), int(argv[4])
    cv2.setNumThreads(int(argv[5]) if len(argv) > 5 else 1)
    grey = cv2.imread(strIn, cv2.IMREAD_GRAYSCALE)
    if grey is None:
        sys.exit("cannot read " + strIn)
    iCount = ((iMax - iMin + 1 + 15) // 16) * 16
    bm = cv2.StereoBM_create(numDisparities=iCount, blockSize=11)
    bm.setMinDisparity(iMin)
    bm.setTextureThreshold(10)
    bm.setUniquenessRatio(5)
    t = time.perf_counter()
    disparity = bm.compute(grey, grey)
    dSeconds = time.perf_counter() - t
    # Fixed point, 4 fractional bits; below MIN: none found.
    d = np.where(disparity >= iMin * 16, (disparity + 8) // 16, 0).astype(np.uint16)
    cv2.imwrite(strOut, d)
    print("%.4f" % dSeconds)


if __name__ == "__main__":
    main(sys.argv)
