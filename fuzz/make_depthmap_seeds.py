#!/usr/bin/env python3
"""Writes the seed corpus of depthmap_fuzzer (fuzz/corpus/depthmap): small
depth maps of every kind depthmap reads (PNG of each colour type, netpbm
plain and raw, PAM) and PCX files of several layouts, each behind the one
byte of harness settings. Deterministic; findings in the folder are left
alone, and so are the JPEG seeds (seed-jpeg-*), made once by Pillow.

Run from anywhere: python3 fuzz/make_depthmap_seeds.py
"""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEEDS = os.path.join(ROOT, 'fuzz', 'corpus', 'depthmap')
READ_PCX = 16  # settings bit: read the rest as PCX
STEREOGRAM = 128  # settings bit: make the rest's stereogram

sys.path.insert(0, os.path.join(ROOT, 'tests', 'support'))
import pcx_write  # noqa: E402


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))


def png(width, height, bits, colour_type, rows, plte=None):
    """rows: the raw bytes of every row (filter byte added here)."""
    ihdr = struct.pack('>IIBBBBB', width, height, bits, colour_type, 0, 0, 0)
    data = b''.join(b'\x00' + row for row in rows)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
    if plte is not None:
        out += chunk(b'PLTE', plte)
    return out + chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')


def pcx(width, height, planes, bits, colour):
    """A PCX whose bytes are coded one by one (no runs)."""
    return pcx_write.pcx(width, height, planes, bits, colour, runs=False)


def main():
    os.makedirs(SEEDS, exist_ok=True)
    w, h = 9, 4
    grey8 = [bytes((x * 31 + y * 7) & 0xFF for x in range(w)) for y in range(h)]
    grey16 = [b''.join(struct.pack('>H', (x * 7000 + y * 999) & 0xFFFF) for x in range(w))
              for y in range(h)]
    rgb8 = [bytes((x * 40 + c * 80 + y) & 0xFF for x in range(w) for c in range(3))
            for y in range(h)]
    seeds = {
        'seed-png-grey8': (3, png(w, h, 8, 0, grey8)),
        'seed-png-grey16': (3, png(w, h, 16, 0, grey16)),
        'seed-png-grey1': (0, png(16, 2, 1, 0, [b'\xA5\x0F', b'\x3C\xFF'])),
        'seed-png-rgb8': (7, png(w, h, 8, 2, rgb8)),
        'seed-png-grey-alpha8': (2, png(w, 1, 8, 4, [bytes(range(2 * w))])),
        'seed-png-palette4': (3, png(4, 2, 4, 3, [b'\x01\x23', b'\x32\x10'],
                                     plte=bytes([200, 0, 0, 0, 0, 0, 255, 255, 255, 9, 90, 9]))),
        'seed-pgm-raw16': (3, b'P5\n3 2\n65535\n' + bytes(range(12))),
        'seed-pgm-plain': (1, b'P2\n# comment\n3 2\n9\n0 1 2\n3 4 9\n'),
        'seed-ppm-raw': (8 | 3, b'P6 2 2 255\n' + bytes(range(12))),
        'seed-pam-rgba': (5, b'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n'
                             b'ENDHDR\n' + bytes(range(8))),
        'seed-pcx-1bit': (READ_PCX, pcx(19, 3, 1, 1, lambda x, y: (x + y) & 1)),
        'seed-pcx-4bit': (READ_PCX, pcx(11, 3, 1, 4, lambda x, y: (x * 3 + y) & 15)),
        'seed-pcx-3planes': (READ_PCX, pcx(10, 2, 3, 1, lambda x, y: (x + y) & 7)),
        'seed-pcx-2planes-2bit': (READ_PCX, pcx(7, 2, 2, 2, lambda x, y: (x * 5 + y) & 15)),
        'seed-pcx-8bit': (READ_PCX, pcx(5, 2, 1, 8, lambda x, y: x * 50 + y)),
        # 16 levels as a PNG; 256 levels normalized, reversed, as PCX; a PCX
        # map of three planes by its colour numbers, inverted (no effect).
        'seed-stereogram-png16': (STEREOGRAM | 3, png(w, h, 16, 0, grey16)),
        'seed-stereogram-rgb8-pcx': (STEREOGRAM | 64 | 32 | 16 | 7, png(w, h, 8, 2, rgb8)),
        'seed-stereogram-from-pcx': (STEREOGRAM | 8 | 1,
                                     pcx(23, 4, 3, 1, lambda x, y: (x * 3 + y) & 7)),
    }
    for name, (settings, data) in seeds.items():
        with open(os.path.join(SEEDS, name + '.bin'), 'wb') as out:
            out.write(bytes([settings]) + data)


if __name__ == '__main__':
    main()
