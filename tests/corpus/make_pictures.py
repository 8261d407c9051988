#!/usr/bin/env python3
"""Writes the bad and odd PNG and JPEG files of tests/corpus that depthmap
reads: one defect per file. bad-* must be refused (status 2, one line),
odd-* read (status 0, at most a warning). PNGs are laid out here by hand
(zlib and the chunk layout), JPEGs written by Pillow and then edited.

Run from anywhere: /usr/bin/python3 tests/corpus/make_pictures.py
"""
import io
import os
import struct
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(width, height, depth, colour, interlace, raw):
    head = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, interlace)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(raw, 9)) +
            chunk(b'IEND', b''))


def adam7_raw(width, height, pixel):
    """The filtered (filter 0) rows of an 8-bit grey Adam7 image."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    raw = b''
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw += b'\0' + bytes(pixel(x, y) for x in xs)
    return raw


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(data)


def main():
    # A header of 32767 x 32767 over 4 bytes of image data.
    for name, depth, colour in [('bad-png-interlaced-claims-8gb.png', 16, 6),
                                ('bad-png-interlaced-claims-1gb.png', 8, 0)]:
        write(name, png(32767, 32767, depth, colour, 1, b'\0' * 4))
    small = png(37, 23, 8, 0, 1, adam7_raw(37, 23, lambda x, y: (x * 7 + y * 11) % 256))
    iend = small.rindex(b'IEND') - 4
    write('bad-png-interlaced-cut-after-data.png', small[:iend])
    write('bad-png-interlaced-cut-in-end-checksum.png', small[:-2])
    # A colour profile that inflates to 20 MB: passed over.
    profile = b'prof\0\0' + zlib.compress(b'\0' * (20 << 20), 9)
    write('odd-png-interlaced-large-profile.png', small[:33] + chunk(b'iCCP', profile) + small[33:])

    image = Image.new('RGB', (37, 23))
    image.putdata([((x * 7 + y * 11) % 256, (x * 3 + y * 29) % 256, (x * y) % 256)
                   for y in range(23) for x in range(37)])
    buf = io.BytesIO()
    image.save(buf, 'JPEG', quality=80)
    baseline = buf.getvalue()
    buf = io.BytesIO()
    image.save(buf, 'JPEG', quality=80, progressive=True)
    progressive = buf.getvalue()
    write('bad-jpeg-cut-in-data.jpg', baseline[:len(baseline) * 2 // 3])
    # The last scan of the progressive file is missing.
    write('bad-jpeg-progressive-cut-between-scans.jpg', progressive[:progressive.rindex(b'\xff\xda')])
    table = baseline.index(b'\xff\xdb')
    write('odd-jpeg-junk-before-marker.jpg', baseline[:table] + b'junk' + baseline[table:])
    write('odd-jpeg-no-end-marker.jpg', baseline[:-2])


if __name__ == '__main__':
    main()
