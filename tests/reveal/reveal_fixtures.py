#!/usr/bin/env python3
"""Pictures for the reveal quality test, made and decoded by Pillow.

  reveal_fixtures.py jpeg IN OUT QUALITY   IN (any Pillow reads) as JPEG, decoded to PGM/PPM
  reveal_fixtures.py scale IN OUT FACTOR   IN resized (bilinear), as PGM/PPM
  reveal_fixtures.py margin IN OUT PIXELS  IN in a white margin of PIXELS on every side
  reveal_fixtures.py cover IN OUT          IN with a photo-like picture over its top left quarter
  reveal_fixtures.py pattern OUT W H       a detailed colour texture (PPM)
  reveal_fixtures.py photopattern OUT W PHOTO  the photograph PHOTO made W wide (PPM)
  reveal_fixtures.py photo OUT W H         a photo-like picture, JPEG quality 75 (PPM)
  reveal_fixtures.py text OUT W H          a page of plain text (PGM)
  reveal_fixtures.py text OUT W H FONT SIZE  the same in a TrueType font of SIZE pixels
"""
import io
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont


def fnSave(img, strOut):
    img.save(strOut, format="PPM")


def fnJpeg(img, iQuality):
    buf = io.BytesIO()
    img.save(buf, format="JPEG", quality=iQuality)
    buf.seek(0)
    out = Image.open(buf)
    out.load()
    return out


def fnOpen(strIn):
    img = Image.open(strIn)
    img.load()
    return img.convert("RGB") if img.mode not in ("L", "RGB") else img


def fnSmoothNoise(rng, iWidth, iHeight, iCell):
    small = rng.random((iHeight // iCell + 2, iWidth // iCell + 2)) * 255
    img = Image.fromarray(small.astype(np.uint8)).resize(
        ((iWidth // iCell + 2) * iCell, (iHeight // iCell + 2) * iCell), Image.BICUBIC)
    return np.asarray(img, dtype=np.float64)[:iHeight, :iWidth]


def fnPhoto(iWidth, iHeight):
    rng = np.random.default_rng(11)
    yy, xx = np.mgrid[0:iHeight, 0:iWidth]
    planes = []
    for iPlane in range(3):
        sky = 60 + 120 * yy / iHeight + 30 * np.sin(xx / (37 + 9 * iPlane))
        planes.append(sky + 0.5 * fnSmoothNoise(rng, iWidth, iHeight, 24) +
                      0.2 * fnSmoothNoise(rng, iWidth, iHeight, 5))
    img = Image.fromarray(np.clip(np.dstack(planes), 0, 255).astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(img)
    rnd = random.Random(3)
    for _ in range(25):
        iX, iY = rnd.randrange(iWidth), rnd.randrange(iHeight)
        iR = rnd.randrange(8, max(9, iWidth // 8))
        colour = tuple(rnd.randrange(256) for _ in range(3))
        draw.ellipse((iX - iR, iY - iR // 2, iX + iR, iY + iR // 2), fill=colour)
    return img


def main(argv):
    strCmd = argv[1]
    if strCmd == "jpeg":
        fnSave(fnJpeg(fnOpen(argv[2]), int(argv[4])), argv[3])
    elif strCmd == "scale":
        img = fnOpen(argv[2])
        dFactor = float(argv[4])
        size = (round(img.width * dFactor), round(img.height * dFactor))
        fnSave(img.resize(size, Image.BILINEAR), argv[3])
    elif strCmd == "pattern":
        iWidth, iHeight = int(argv[3]), int(argv[4])
        rng = np.random.default_rng(7)
        planes = []
        for iPlane in range(3):
            fine = rng.random((iHeight, iWidth)) * 160
            planes.append(np.clip(fine + 0.4 * fnSmoothNoise(rng, iWidth, iHeight, 6), 0, 255))
        img = Image.fromarray(np.dstack(planes).astype(np.uint8), "RGB")
        fnSave(img.filter(ImageFilter.GaussianBlur(0.6)), argv[2])
    elif strCmd == "photopattern":
        img = fnOpen(argv[4]).convert("RGB")
        iWidth = int(argv[3])
        fnSave(img.resize((iWidth, round(img.height * iWidth / img.width)), Image.LANCZOS), argv[2])
    elif strCmd == "photo":
        fnSave(fnJpeg(fnPhoto(int(argv[3]), int(argv[4])), 75), argv[2])
    elif strCmd == "margin":
        img = fnOpen(argv[2])
        iPad = int(argv[4])
        out = Image.new(img.mode, (img.width + 2 * iPad, img.height + 2 * iPad),
                        255 if img.mode == "L" else (255, 255, 255))
        out.paste(img, (iPad, iPad))
        fnSave(out, argv[3])
    elif strCmd == "cover":
        img = fnOpen(argv[2])
        photo = fnPhoto(img.width // 2, img.height // 2)
        img.paste(photo.convert(img.mode), (0, 0))
        fnSave(img, argv[3])
    elif strCmd == "text" and len(argv) > 6:
        # Large anti-aliased letters: their stems stand a few pixels apart.
        iWidth, iHeight, iSize = int(argv[3]), int(argv[4]), int(argv[6])
        font = ImageFont.truetype(argv[5], iSize)
        img = Image.new("L", (iWidth, iHeight), 255)
        draw = ImageDraw.Draw(img)
        rnd = random.Random(11)
        words = ("the quick brown fox jumps over a lazy dog while seven wizards "
                 "quietly pack boxes of liquor and jugs of milk lorem ipsum dolor "
                 "sit amet").split()
        iY = 4
        while iY < iHeight - iSize - 4:
            strLine = " ".join(rnd.choice(words) for _ in range(iWidth // (iSize * 3)))
            draw.text((6, iY), strLine, fill=0, font=font)
            iY += int(iSize * 1.4)
        fnSave(img, argv[2])
    elif strCmd == "text":
        iWidth, iHeight = int(argv[3]), int(argv[4])
        img = Image.new("L", (iWidth, iHeight), 255)
        draw = ImageDraw.Draw(img)
        rnd = random.Random(5)
        words = ("the quick brown fox jumps over a lazy dog while seven wizards "
                 "quietly pack boxes of liquor and jugs of milk").split()
        for iY in range(4, iHeight - 12, 14):
            strLine = " ".join(rnd.choice(words) for _ in range(iWidth // 30))
            draw.text((6, iY), strLine, fill=0)
        fnSave(img, argv[2])
    else:
        sys.exit("unknown command " + strCmd)


if __name__ == "__main__":
    main(sys.argv)
