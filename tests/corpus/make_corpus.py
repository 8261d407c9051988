#!/usr/bin/env python3
"""Writes the hardening corpus: the bad and odd PCX files of tests/corpus
(one defect or oddity per file, plus the plainly coded twins of the odd
ones) and the seed inputs of fuzz/corpus. The output is deterministic, so a
second run rewrites the same bytes; files of fuzz/corpus that this script
does not make (findings of the fuzzers) are left alone.

Run from anywhere: python3 tests/corpus/make_corpus.py
"""
import os
import random
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, 'tests', 'corpus')
SEEDS_CONVERT = os.path.join(ROOT, 'fuzz', 'corpus', 'convert')
SEEDS_SCANLINE = os.path.join(ROOT, 'fuzz', 'corpus', 'scanline')

sys.path.insert(0, os.path.join(ROOT, 'tests', 'support'))
from pcx_write import emit, min_bpl, plane_lines, units  # noqa: E402


def s16(value):
    """The low 16 bits of a value as a signed number."""
    return ((value + 32768) & 0xFFFF) - 32768


def header(width, height, planes=1, bits=1, bpl=None, xul=0, yul=0, flag=10,
           xlr=None, ylr=None):
    if bpl is None:
        bpl = min_bpl(width, bits)
    if xlr is None:
        xlr = xul + width - 1
    if ylr is None:
        ylr = yul + height - 1
    h = bytearray(128)
    h[0] = flag & 0xFF
    h[1] = 5
    h[2] = 1
    h[3] = bits & 0xFF
    struct.pack_into('<6h', h, 4, s16(xul), s16(yul), s16(xlr), s16(ylr), 72, 72)
    for i in range(16):
        h[16 + 3 * i:19 + 3 * i] = bytes([i * 17] * 3)
    h[65] = planes & 0xFF
    struct.pack_into('<2h', h, 66, s16(bpl), 1)
    return bytes(h)


def plain(rows, planes, bits, bpl, pad=None):
    """Image data coded plainly: each plane line by itself."""
    return b''.join(emit(units(pl)) for row in rows for pl in plane_lines(row, planes, bits, bpl, pad))


def random_rows(rng, width, height, bits):
    return [[rng.randrange(1 << bits) for _ in range(width)] for _ in range(height)]


def image(rows, planes=1, bits=1, bpl=None, **kw):
    width = len(rows[0])
    if bpl is None:
        bpl = min_bpl(width, bits)
    return header(width, len(rows), planes, bits, bpl, **kw) + plain(rows, planes, bits, bpl)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def bad_files(rng):
    """One defect per file; the expected refusals are in the table test."""
    rows37 = random_rows(rng, 37, 5, 1)
    good = image(rows37)
    body = good[128:]
    files = {}
    files['bad-not-pcx.pcx'] = bytes([11]) + good[1:]
    files['bad-empty.pcx'] = b''
    files['bad-short-header.pcx'] = good[:100]
    files['bad-header-only.pcx'] = header(37, 5)
    for name, planes, bits in [('planes-0', 0, 1), ('bits-0', 1, 0),
                               ('planes-negative', -1, 1), ('bits-negative', 1, -8),
                               ('both-negative-1', -1, -1), ('both-negative-8', -2, -4)]:
        files['bad-%s.pcx' % name] = header(37, 5, planes, bits, 6) + body
    # 3 x 4 and 9 x 1 bits, and -128 x -128, whose product is 16384.
    for name, planes, bits in [('colorset-12', 3, 4), ('colorset-9', 9, 1),
                               ('colorset-negative', -128, -128)]:
        files['bad-%s.pcx' % name] = header(37, 5, planes, bits, 6) + body
    files['bad-bpl-0.pcx'] = header(37, 5, bpl=0) + body
    files['bad-bpl-negative.pcx'] = header(37, 5, bpl=-6) + body
    files['bad-bpl-too-small.pcx'] = header(37, 5, bpl=4) + body
    files['bad-bpl-too-small-4bit.pcx'] = header(37, 5, bits=4, bpl=18) + plain(
        random_rows(rng, 36, 5, 4), 1, 4, 18)
    files['bad-negative-width.pcx'] = header(37, 5, xul=10, xlr=5) + body
    files['bad-negative-height.pcx'] = header(37, 5, yul=10, ylr=5) + body
    # Windows at the edges of the 16-bit range, each with a tiny body: 32767
    # square is too large; the whole range is 0 columns modulo 65536, and
    # its 5 lines are missing.
    files['bad-window-32767.pcx'] = header(32767, 32767, bpl=4096) + b'\xC5\x00\x00\x01'
    files['bad-window-65536.pcx'] = header(0, 5, bpl=8192, xul=-32768, xlr=32767) + b'\x00' * 8
    files['bad-width-30957-8bit.pcx'] = header(30957, 1, bits=8, bpl=30958) + b'\xFF\x00' * 4
    # The widest 1-bit window and the tallest window in range: accepted, and
    # stopped at the end of the data after one line.
    files['bad-large-window-short-body.pcx'] = (header(31191, 32757, bpl=3900) +
                                                emit(units(bytes(3900))))
    # Data that ends early: inside a line of literals, between a count byte
    # and its data byte, between two lines, between two planes.
    literal_rows = [[(x * 7 + y) % 3 == 0 for x in range(37)] for y in range(3)]
    literal_rows = [[int(v) for v in row] for row in literal_rows]
    lines = [emit(units(plane_lines(row, 1, 1, 6)[0])) for row in literal_rows]
    assert all(b < 0xC0 for b in lines[1][:4]), 'line 2 must start with literals'
    files['bad-eof-in-literals.pcx'] = header(37, 3, bpl=6) + lines[0] + lines[1][:3]
    files['bad-eof-after-count.pcx'] = header(37, 3, bpl=6) + lines[0] + b'\xC4'
    five = random_rows(rng, 37, 5, 1)
    files['bad-eof-between-lines.pcx'] = header(37, 5, bpl=6) + plain(five[:2], 1, 1, 6)
    four = random_rows(rng, 37, 3, 4)
    first_planes = plane_lines(four[0], 4, 1, 6)[:2]
    files['bad-eof-between-planes.pcx'] = (header(37, 3, planes=4, bpl=6) +
                                           b''.join(emit(units(pl)) for pl in first_planes))
    return files


def zero_count_code(rows, planes, bits, bpl):
    """Plain code with count bytes of 0 (0xC0 and any data byte) before every
    line and before every third unit."""
    out = bytearray()
    fillers = [0x00, 0xFF, 0xC0, 0x3F]
    for y, row in enumerate(rows):
        out += bytes([0xC0, fillers[y % 4]])
        for i, unit in enumerate(units(b''.join(plane_lines(row, planes, bits, bpl)))):
            if i % 3 == 2:
                out += bytes([0xC0, fillers[i % 4]])
            out += emit([unit])
    return bytes(out)


def overshoot_code(rows, planes, bits, bpl):
    """Code whose last unit of every line is a run reaching past its end."""
    out = bytearray()
    for y, row in enumerate(rows):
        line_units = units(b''.join(plane_lines(row, planes, bits, bpl)))
        count, value = line_units.pop()
        if count == 63:
            line_units.append((62, value))
            count = 1
        out += emit(line_units)
        out += bytes([0xC0 | min(63, count + 1 + y * 7), value])
    return bytes(out)


def crossing_code(rows, planes, bits, bpl):
    """Each line coded as one stream, so runs carry from plane to plane;
    checks that a run crosses every plane boundary."""
    out = bytearray()
    for row in rows:
        line = b''.join(plane_lines(row, planes, bits, bpl))
        start = 0
        starts = []
        for count, _ in units(line):
            starts.append((start, count))
            start += count
        for p in range(1, planes):
            edge = p * bpl
            assert any(s < edge < s + c for s, c in starts), 'no run crosses a plane edge'
        out += emit(units(line))
    return bytes(out)


def odd_files(rng):
    """Valid files with an oddity each, and their plain twins: the same
    pixels and header, coded the usual way."""
    files = {}
    rows = random_rows(rng, 37, 6, 4)
    files['odd-zero-counts.pcx'] = header(37, 6, bits=4, bpl=20) + zero_count_code(rows, 1, 4, 20)
    files['twin-zero-counts.pcx'] = image(rows, bits=4, bpl=20)

    rows = random_rows(rng, 37, 9, 8)
    files['odd-runs-past-line-end.pcx'] = header(37, 9, bits=8, bpl=38) + overshoot_code(rows, 1, 8, 38)
    files['twin-runs-past-line-end.pcx'] = image(rows, bits=8, bpl=38)

    # 4 planes of 40 pixels in 5 bytes: the first and the last 8 pixels of
    # every row share one colour, 0 or 15, so equal bytes meet at every edge.
    rows = []
    for y in range(7):
        edge = 15 * (y % 2)
        rows.append([edge] * 8 + [rng.randrange(16) for _ in range(24)] + [edge] * 8)
    files['odd-runs-across-planes.pcx'] = header(40, 7, planes=4, bpl=5) + crossing_code(rows, 4, 1, 5)
    files['twin-runs-across-planes.pcx'] = image(rows, planes=4, bpl=5)

    # 2 planes of 2 bits need 10 bytes a plane for 37 pixels; 200 are given,
    # every bit after the last pixel noise.
    rows = random_rows(rng, 37, 5, 4)
    files['odd-wide-bpl.pcx'] = header(37, 5, planes=2, bits=2, bpl=200) + plain(
        rows, 2, 2, 200, pad=random.Random(7))
    files['twin-wide-bpl.pcx'] = image(rows, planes=2, bits=2)

    rows = random_rows(rng, 37, 5, 1)
    files['odd-window-100-50.pcx'] = image(rows, xul=100, yul=50)
    files['odd-window-negative.pcx'] = image(rows, xul=-300, yul=-7)
    # The output window ends wrap past 32767.
    files['odd-window-wraps.pcx'] = image(rows, xul=32700, yul=32750)
    files['twin-window.pcx'] = image(rows)

    rows = random_rows(rng, 37, 5, 1)
    files['odd-extra-bytes.pcx'] = image(rows) + b'\xC5\x00extra bytes\xFF'
    files['twin-extra-bytes.pcx'] = image(rows)

    rows = random_rows(rng, 37, 4, 8)
    palette = bytes(rng.randrange(256) for _ in range(768))
    files['odd-palette-trailer.pcx'] = image(rows, bits=8) + b'\x0C' + palette
    files['twin-palette-trailer.pcx'] = image(rows, bits=8)

    # Boundaries of the range that still convert.
    files['odd-height-0.pcx'] = header(37, 0)
    wide = [[(x // 700) % 256 for x in range(30956)] for _ in range(2)]
    files['odd-width-30956-8bit.pcx'] = image(wide, bits=8)
    files['range-640x2-8bit.pcx'] = image([[x % 256 for x in range(640)]] * 2, bits=8)
    files['range-37x5-2bit.pcx'] = image(random_rows(rng, 37, 5, 2), bits=2)
    return files


def settings(sep=0, min_depth=0, reverse=False):
    """The settings prefix of the conversion fuzzer: separation factor (0 for
    20), minimum depth, flags."""
    return struct.pack('<hhB', sep, min_depth, 1 if reverse else 0)


def convert_seeds(rng, odd):
    seeds = {}
    layouts = [('1x1', 1, 1, 1, 1), ('1bit', 37, 5, 1, 1), ('2planes', 37, 4, 2, 1),
               ('4planes', 37, 4, 4, 1), ('2bit', 37, 4, 1, 2), ('4bit', 37, 4, 1, 4),
               ('8bit', 37, 3, 1, 8), ('3planes-2bit', 37, 3, 3, 2), ('2planes-4bit', 37, 3, 2, 4)]
    prefixes = [settings(), settings(reverse=True), settings(min_depth=3), settings(sep=-5),
                settings(sep=200)]
    for i, (name, width, height, planes, bits) in enumerate(layouts):
        rows = random_rows(rng, width, height, planes * bits)
        seeds['seed-%s.bin' % name] = prefixes[i % len(prefixes)] + image(rows, planes, bits)
    for name in ['odd-zero-counts.pcx', 'odd-runs-past-line-end.pcx', 'odd-runs-across-planes.pcx',
                 'odd-wide-bpl.pcx', 'odd-window-wraps.pcx', 'odd-palette-trailer.pcx']:
        seeds['seed-%s' % name.replace('.pcx', '.bin')] = settings() + odd[name]
    return seeds


def line_params(planes, bits, bpl, width):
    """The parameter prefix of the scan-line fuzzer."""
    return struct.pack('<BBHH', planes - 1, bits - 1, bpl - 1, width)


def scanline_seeds(rng):
    seeds = {}
    rows = random_rows(rng, 37, 3, 1)
    seeds['seed-1plane.bin'] = line_params(1, 1, 6, 37) + plain(rows, 1, 1, 6)
    rows = random_rows(rng, 37, 3, 4)
    seeds['seed-4planes.bin'] = line_params(4, 1, 6, 37) + plain(rows, 4, 1, 6)
    rows = random_rows(rng, 37, 3, 6)
    seeds['seed-3planes-2bit.bin'] = line_params(3, 2, 10, 37) + crossing_code(
        [[0] * 5 + r[5:32] + [0] * 5 for r in rows], 3, 2, 10)
    rows = random_rows(rng, 37, 3, 8)
    seeds['seed-8bit-overshoot.bin'] = line_params(1, 8, 38, 37) + overshoot_code(rows, 1, 8, 38)
    rows = random_rows(rng, 37, 3, 4)
    seeds['seed-zero-counts.bin'] = line_params(2, 2, 10, 37) + zero_count_code(rows, 2, 2, 10)
    return seeds


def main():
    rng = random.Random(1993)
    odd = odd_files(rng)
    for name, data in sorted(bad_files(rng).items()) + sorted(odd.items()):
        write(CORPUS, name, data)
    for name, data in sorted(convert_seeds(rng, odd).items()):
        write(SEEDS_CONVERT, name, data)
    for name, data in sorted(scanline_seeds(rng).items()):
        write(SEEDS_SCANLINE, name, data)


if __name__ == '__main__':
    main()
