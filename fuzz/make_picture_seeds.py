#!/usr/bin/env python3
"""Writes the seed corpora of the reader and engine harnesses
(fuzz/corpus/{png,jpeg,pnm,pcx,bmp,gif,webp,tiff,exr,stereogram,reveal}): small good files of
every layout each reader takes, the odd but valid ones (interlaced PNG,
many IDAT chunks, every row filter, restart markers, comments in headers,
RLE and top-down BMP, a GIF frame inside its screen), and the engines'
inputs of each mode. PNG, netpbm and PCX files are written here byte by
byte; JPEG, BMP, GIF, WebP and TIFF files by Pillow, from the system's
python3 (python3-pil), and by ImageMagick's convert where Pillow cannot
(BMP of 4 and 16 bits and OS/2; interlaced GIF; tiled, half and double
float TIFF; OpenEXR), with libtiff's tiffcp and OpenEXR's exrmaketiled
(planes apart, predictors, tiles). The PCX seeds also take every PCX file of depthdot's
conversion corpus (behind its settings). Deterministic; findings in the
folders (crash-*, timeout-*, ...) are left alone.

Run from anywhere: /usr/bin/python3 fuzz/make_picture_seeds.py
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, 'fuzz', 'corpus')
CONVERT_SETTINGS = 5  # the settings ahead of a PCX file in the conversion corpus

sys.path.insert(0, os.path.join(ROOT, 'tests', 'support'))
from pcx_write import pcx  # noqa: E402


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(rows, bpp, kinds):
    """Each row behind its filter byte, the filter kinds taken in turn."""
    out = b''
    prev = bytes(len(rows[0])) if rows else b''
    for index, row in enumerate(rows):
        kind = kinds[index % len(kinds)]
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            line.append((x - predictor) & 0xFF)
        out += bytes([kind]) + bytes(line)
        prev = row
    return out


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def pack_row(samples, bits):
    """Samples of one row, packed as PNG and netpbm lay them out."""
    if bits == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if bits == 8:
        return bytes(samples)
    out = bytearray((len(samples) * bits + 7) // 8)
    for i, s in enumerate(samples):
        bit = i * bits
        out[bit // 8] |= s << (8 - bits - bit % 8)
    return bytes(out)


def png(width, height, bits, colour_type, pixel, plte=None, trns=None, interlace=False,
        kinds=(0,), idat_parts=1, extra=()):
    """pixel(x, y): the samples of one pixel."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bpp = max(1, channels * bits // 8)
    if interlace:
        data = b''
        for x0, y0, dx, dy in ADAM7:
            xs = range(x0, width, dx)
            ys = range(y0, height, dy)
            if not xs or not ys:
                continue
            rows = [pack_row([s for x in xs for s in pixel(x, y)], bits) for y in ys]
            data += filtered(rows, bpp, kinds)
    else:
        rows = [pack_row([s for x in range(width) for s in pixel(x, y)], bits)
                for y in range(height)]
        data = filtered(rows, bpp, kinds)
    ihdr = struct.pack('>IIBBBBB', width, height, bits, colour_type, 0, 0, 1 if interlace else 0)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
    for kind, body in extra:
        out += chunk(kind, body)
    if plte is not None:
        out += chunk(b'PLTE', plte)
    if trns is not None:
        out += chunk(b'tRNS', trns)
    packed = zlib.compress(data, 9)
    step = (len(packed) + idat_parts - 1) // idat_parts
    for start in range(0, len(packed), step):
        out += chunk(b'IDAT', packed[start:start + step])
    return out + chunk(b'IEND', b'')


def png_seeds():
    w, h = 13, 7

    def grey(bits):
        return lambda x, y: [((x * 5 + y * 3) * 37) % (1 << bits)]

    def grey16(x, y):
        return [(x * 5003 + y * 911) & 0xFFFF]

    def rgb(x, y):
        return [(x * 19) & 255, (y * 37) & 255, (x * y * 7) & 255]

    def rgb16(x, y):
        return [(x * 4099) & 0xFFFF, (y * 777) & 0xFFFF, (x * y * 99) & 0xFFFF]

    palette = bytes(v for i in range(16) for v in ((i * 16) & 255, (i * 85) & 255, 255 - i * 16))
    seeds = {
        'grey1': png(w, h, 1, 0, grey(1)),
        'grey2': png(w, h, 2, 0, grey(2)),
        'grey4': png(w, h, 4, 0, grey(4)),
        'grey8-filters': png(w, h, 8, 0, grey(8), kinds=(0, 1, 2, 3, 4)),
        'grey16': png(w, h, 16, 0, grey16, kinds=(4, 3)),
        'grey-trns': png(w, h, 8, 0, grey(8), trns=struct.pack('>H', 37)),
        'grey-alpha8': png(w, h, 8, 4, lambda x, y: [x * 9, y * 30], kinds=(1, 2)),
        'grey-alpha16': png(w, h, 16, 4, lambda x, y: [x * 4000, y * 9000]),
        'rgb8-filters': png(w, h, 8, 2, rgb, kinds=(1, 2, 3, 4, 0)),
        'rgb16': png(w, h, 16, 2, rgb16, kinds=(3,)),
        'rgb-trns': png(w, h, 8, 2, rgb, trns=struct.pack('>HHH', 19, 37, 0)),
        'rgba8': png(w, h, 8, 6, lambda x, y: rgb(x, y) + [x * 19 & 255], kinds=(4,)),
        'rgba16': png(w, h, 16, 6, lambda x, y: rgb16(x, y) + [y * 5000]),
        'palette1': png(w, h, 1, 3, lambda x, y: [(x + y) & 1], plte=palette[:6]),
        'palette2': png(w, h, 2, 3, lambda x, y: [(x + y) & 3], plte=palette[:12]),
        'palette4-trns': png(w, h, 4, 3, lambda x, y: [(x * y) & 15], plte=palette,
                             trns=bytes([0, 128, 255])),
        'palette8': png(w, h, 8, 3, lambda x, y: [(x + 2 * y) % 16], plte=palette),
        'interlaced-grey8': png(w, h, 8, 0, grey(8), interlace=True, kinds=(0, 1, 4)),
        'interlaced-grey1': png(w, h, 1, 0, grey(1), interlace=True),
        'interlaced-rgba16': png(w, h, 16, 6, lambda x, y: rgb16(x, y) + [x * 3000],
                                 interlace=True, kinds=(2,)),
        'interlaced-palette4': png(w, h, 4, 3, lambda x, y: [(x * y) & 15], plte=palette,
                                   interlace=True),
        'interlaced-1x1': png(1, 1, 8, 0, grey(8), interlace=True),
        'interlaced-one-row': png(w, 1, 16, 6, lambda x, y: rgb16(x, y) + [x * 3000],
                                  interlace=True),
        'many-idat': png(w, h, 8, 2, rgb, idat_parts=9, kinds=(4,)),
        'ancillary': png(w, h, 8, 0, grey(8),
                         extra=[(b'gAMA', struct.pack('>I', 45455)), (b'sRGB', b'\x00'),
                                (b'pHYs', struct.pack('>IIB', 2835, 2835, 1)),
                                (b'tEXt', b'Title\x00depth'),
                                (b'zTXt', b'Comment\x00\x00' + zlib.compress(b'a map')),
                                (b'sBIT', b'\x08'), (b'bKGD', b'\x00\x10')]),
        'one-pixel': png(1, 1, 16, 0, grey16),
        'one-row': png(300, 1, 8, 2, rgb, kinds=(1,)),
        'one-column': png(1, 300, 1, 0, grey(1), kinds=(2,)),
        # A header as large as the harness takes, with almost no data: the
        # image data ends early.
        'refused-interlaced-large-empty': (b'\x89PNG\r\n\x1a\n' +
                                   chunk(b'IHDR', struct.pack('>IIBBBBB', 320, 320, 16, 6, 0, 0, 1))
                                   + chunk(b'IDAT', zlib.compress(b'')) + chunk(b'IEND', b'')),
    }
    return seeds


def pnm_seeds():
    def raw(width, height, maxval, channels, pixel):
        wide = maxval > 255
        body = b''
        for y in range(height):
            for x in range(width):
                for s in pixel(x, y)[:channels]:
                    body += struct.pack('>H', s) if wide else bytes([s])
        return body

    def sample(maxval):
        return lambda x, y: [(x * 7 + y * 13 + c * 5) % (maxval + 1) for c in range(4)]

    def plain(magic, width, height, maxval, channels):
        values = [sample(maxval)(x, y)[c] for y in range(height) for x in range(width)
                  for c in range(channels)]
        lines = [' '.join(str(v) for v in values[i:i + 12]) for i in range(0, len(values), 12)]
        return (f'{magic}\n# a comment\n{width} {height}\n{maxval}\n' + '\n'.join(lines) +
                '\n').encode()

    def pam(width, height, depth, maxval, tupltype):
        head = (f'P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH {depth}\nMAXVAL {maxval}\n'
                f'# a comment\nTUPLTYPE {tupltype}\nENDHDR\n').encode()
        return head + raw(width, height, maxval, depth, sample(maxval))

    w, h = 11, 5
    return {
        'pgm-plain': plain('P2', w, h, 200, 1),
        'pgm-plain16': plain('P2', w, h, 1000, 1),
        'ppm-plain': plain('P3', w, h, 15, 3),
        'pgm-raw': b'P5\n%d %d\n255\n' % (w, h) + raw(w, h, 255, 1, sample(255)),
        'pgm-raw-maxval7': b'P5 %d %d 7\n' % (w, h) + raw(w, h, 7, 1, sample(7)),
        'pgm-raw16': b'P5\n%d %d\n65535\n' % (w, h) + raw(w, h, 65535, 1,
                                                       lambda x, y: [x * 6000 + y]),
        'pgm-raw-comments': (b'P5\n# made by hand\n%d # width\n%d\n# maxval next\n255\n' % (w, h) +
                             raw(w, h, 255, 1, sample(255))),
        'ppm-raw': b'P6\n%d %d\n255\n' % (w, h) + raw(w, h, 255, 3, sample(255)),
        'ppm-raw16': b'P6\n%d %d\n4095\n' % (w, h) + raw(w, h, 4095, 3, sample(4095)),
        'pam-grey': pam(w, h, 1, 255, 'GRAYSCALE'),
        'pam-grey-alpha': pam(w, h, 2, 255, 'GRAYSCALE_ALPHA'),
        'pam-rgb16': pam(w, h, 3, 65535, 'RGB'),
        'pam-rgba': pam(w, h, 4, 255, 'RGB_ALPHA'),
        'pgm-1x1': b'P5 1 1 255\n\x80',
    }


def jpeg_seeds():
    from PIL import Image  # python3-pil

    def picture(mode, width, height):
        image = Image.new(mode, (width, height))
        bands = len(mode)
        image.putdata([tuple((x * 9 + y * 5 + b * 60) & 255 for b in range(bands))
                       if bands > 1 else (x * 9 + y * 5) & 255
                       for y in range(height) for x in range(width)])
        return image

    def save(image, **options):
        out = io.BytesIO()
        image.save(out, 'JPEG', **options)
        return out.getvalue()

    return {
        'grey': save(picture('L', 16, 8), quality=80),
        'grey-odd': save(picture('L', 17, 11), quality=50),
        'rgb-420': save(picture('RGB', 24, 16), quality=75, subsampling=2),
        'rgb-422': save(picture('RGB', 19, 9), quality=75, subsampling=1),
        'rgb-444': save(picture('RGB', 16, 16), quality=95, subsampling=0),
        'rgb-optimized': save(picture('RGB', 21, 13), quality=60, optimize=True),
        'progressive-grey': save(picture('L', 18, 10), progressive=True),
        'progressive-rgb': save(picture('RGB', 23, 17), progressive=True, subsampling=2),
        'restart': save(picture('RGB', 40, 24), quality=70, restart_marker_blocks=1),
        'cmyk': save(picture('CMYK', 12, 8), quality=90),
        'one-pixel': save(picture('L', 1, 1)),
        'exif': save(picture('RGB', 8, 8), exif=b'Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x00'),
    }


def pillow_picture(mode, width, height):
    from PIL import Image  # python3-pil
    image = Image.new(mode, (width, height))
    bands = len(image.getbands())
    image.putdata([tuple((x * 9 + y * 5 + b * 60) & 255 for b in range(bands))
                   if bands > 1 else (x * 9 + y * 5) & 255
                   for y in range(height) for x in range(width)])
    return image


def pillow_bytes(image, kind, **options):
    out = io.BytesIO()
    image.save(out, kind, **options)
    return out.getvalue()


def magick(source, arguments, kind):
    """ImageMagick's convert of a Pillow picture to KIND:FILE (bmp3, gif,
    ...); None without ImageMagick."""
    if shutil.which('convert') is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        source.save(os.path.join(folder, 'in.png'))
        out = os.path.join(folder, 'out')
        subprocess.run(['convert', os.path.join(folder, 'in.png')] + arguments + [f'{kind}:{out}'],
                       check=True)
        with open(out, 'rb') as made:
            return made.read()


def bmp_rle(width, height, bits, data):
    """A BMP of RLE8 or RLE4 data, its palette greys."""
    palette = b''.join(bytes([i * 255 // ((1 << bits) - 1)] * 3) + b'\x00' for i in range(1 << bits))
    at = 14 + 40 + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 1 if bits == 8 else 2, len(data),
                       2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', at + len(data), 0, 0, at) + info + palette + data


def bmp_seeds():
    w, h = 13, 7
    rgb = pillow_picture('RGB', w, h)
    palette16 = rgb.quantize(16)
    seeds = {
        '1bit': pillow_bytes(pillow_picture('1', w, h), 'BMP'),
        '8bit-grey': pillow_bytes(pillow_picture('L', w, h), 'BMP'),
        '8bit-palette': pillow_bytes(rgb.quantize(40), 'BMP'),
        '24bit': pillow_bytes(rgb, 'BMP'),
        '32bit': pillow_bytes(pillow_picture('RGBA', w, h), 'BMP'),
        '4bit': magick(palette16, ['-colors', '16'], 'bmp3'),
        'rle8': magick(rgb.quantize(60), ['-compress', 'RLE'], 'bmp3'),
        'os2': magick(pillow_picture('L', w, h), [], 'bmp2'),
        '16bit-565': magick(rgb, ['-define', 'bmp:subtype=RGB565'], 'bmp'),
        '16bit-555': magick(rgb, ['-define', 'bmp:subtype=RGB555'], 'bmp'),
        '32bit-alpha': magick(pillow_picture('RGBA', w, h), ['-define', 'bmp:format=bmp4'], 'bmp'),
    }
    # Top-down: the rows of the 24-bit file reversed, its height negated.
    data = bytearray(seeds['24bit'])
    at, (width, height) = struct.unpack_from('<I', data, 10)[0], struct.unpack_from('<ii', data, 18)
    stride = (width * 24 + 31) // 32 * 4
    rows = [data[at + i * stride:at + (i + 1) * stride] for i in range(height)]
    data[at:at + height * stride] = b''.join(reversed(rows))
    struct.pack_into('<i', data, 22, -height)
    seeds['24bit-top-down'] = bytes(data)
    # RLE by hand, with every code: runs, literals (padded to a word), a
    # move, line ends and the picture's end; 4 bits at 7 x 3, 8 bits at 5 x 4.
    seeds['rle4'] = bmp_rle(7, 3, 4, b'\x04\x12\x00\x03\x34\x50\x00\x00'
                                     b'\x00\x02\x03\x00\x02\x5f\x00\x00\x09\x67\x00\x01')
    seeds['rle8'] = bmp_rle(5, 4, 8, b'\x00\x03\x0a\x14\x1e\x00\x00\x00'
                                     b'\x00\x02\x01\x01\x02\x28\x00\x01')
    return {name: data for name, data in seeds.items() if data is not None}


def gif_seeds():
    w, h = 13, 7
    rgb = pillow_picture('RGB', w, h)
    frame = rgb.quantize(30)
    seeds = {
        'grey': pillow_bytes(pillow_picture('L', w, h), 'GIF'),
        'palette': pillow_bytes(frame, 'GIF'),
        'transparent': pillow_bytes(frame, 'GIF', transparency=3),
        'two-colours': pillow_bytes(pillow_picture('1', w, h), 'GIF'),
        'animated': pillow_bytes(frame, 'GIF', save_all=True,
                                 append_images=[frame.rotate(180)], duration=100, loop=0),
        'interlaced': magick(frame, ['-interlace', 'GIF'], 'gif'),
        'one-pixel': pillow_bytes(pillow_picture('L', 1, 1), 'GIF'),
    }
    # A frame smaller than its screen, placed inside it: the screen made
    # wider and taller, the frame moved by (3, 2).
    data = bytearray(seeds['palette'])
    struct.pack_into('<HH', data, 6, w + 5, h + 4)
    at = data.index(b'\x2c', 13 + 3 * (2 << (data[10] & 7)))
    struct.pack_into('<HH', data, at + 1, 3, 2)
    seeds['frame-inside-screen'] = bytes(data)
    return {name: data for name, data in seeds.items() if data is not None}


def webp_seeds():
    w, h = 13, 7
    rgb = pillow_picture('RGB', w, h)
    rgba = pillow_picture('RGBA', w, h)
    return {
        'lossy': pillow_bytes(rgb, 'WEBP', quality=70),
        'lossy-alpha': pillow_bytes(rgba, 'WEBP', quality=50),
        'lossless': pillow_bytes(rgb, 'WEBP', lossless=True),
        'lossless-alpha': pillow_bytes(rgba, 'WEBP', lossless=True),
        'lossless-grey': pillow_bytes(pillow_picture('L', 17, 9).convert('RGB'), 'WEBP',
                                      lossless=True),
        'animated': pillow_bytes(rgb, 'WEBP', save_all=True, append_images=[rgb.rotate(180)],
                                 duration=100, lossless=True),
        'exif': pillow_bytes(rgb, 'WEBP', quality=80,
                             exif=b'Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x00'),
        'one-pixel': pillow_bytes(pillow_picture('RGB', 1, 1), 'WEBP', lossless=True),
    }


def in_folder(source, commands, result):
    """Runs the shell commands in a temporary folder holding the Pillow
    picture as in.png; the file result they make, or None when a tool is
    missing."""
    with tempfile.TemporaryDirectory() as folder:
        source.save(os.path.join(folder, 'in.png'))
        for command in commands:
            if shutil.which(command[0]) is None:
                return None
            subprocess.run(command, cwd=folder, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, result), 'rb') as made:
            return made.read()


def tiff_seeds():
    from PIL import Image  # python3-pil
    w, h = 13, 7
    rgb = pillow_picture('RGB', w, h)
    grey = pillow_picture('L', w, h)
    grey16 = Image.new('I;16', (w, h))
    grey16.putdata([(x * 5003 + y * 911) & 0xFFFF for y in range(h) for x in range(w)])
    floats = Image.new('F', (w, h))
    floats.putdata([(x + y * w) / (w * h) for y in range(h) for x in range(w)])
    seeds = {
        'grey': pillow_bytes(grey, 'TIFF'),
        'grey-lzw': pillow_bytes(grey, 'TIFF', compression='tiff_lzw'),
        'rgb-deflate': pillow_bytes(rgb, 'TIFF', compression='tiff_adobe_deflate'),
        'rgb-packbits': pillow_bytes(rgb, 'TIFF', compression='packbits'),
        'rgb-jpeg': pillow_bytes(rgb, 'TIFF', compression='jpeg'),
        'rgba': pillow_bytes(pillow_picture('RGBA', w, h), 'TIFF'),
        'palette': pillow_bytes(rgb.quantize(20), 'TIFF'),
        'cmyk': pillow_bytes(pillow_picture('CMYK', w, h), 'TIFF'),
        'bilevel-group4': pillow_bytes(pillow_picture('1', w, h), 'TIFF', compression='group4'),
        'grey16': pillow_bytes(grey16, 'TIFF'),
        'float': pillow_bytes(floats, 'TIFF'),
        'grey16-tiled': magick(grey16, ['-define', 'tiff:tile-geometry=16x16', '-compress',
                                        'LZW'], 'tiff'),
        'float-half': magick(grey, ['-define', 'quantum:format=floating-point', '-depth', '16'],
                             'tiff'),
        'float-double': magick(grey, ['-define', 'quantum:format=floating-point', '-depth', '64'],
                               'tiff'),
        'rgb16': magick(rgb, ['-depth', '16'], 'tiff'),
        'big-endian': magick(rgb, ['-endian', 'MSB'], 'tiff'),
        'planes-apart': in_folder(rgb, [['convert', 'in.png', 'c.tif'],
                                        ['tiffcp', '-p', 'separate', '-c', 'zip', 'c.tif',
                                         'p.tif']], 'p.tif'),
        'tiled-planes-apart': in_folder(rgb, [['convert', 'in.png', 'c.tif'],
                                              ['tiffcp', '-t', '-w', '16', '-l', '16', '-p',
                                               'separate', 'c.tif', 'p.tif']], 'p.tif'),
        'grey16-predictor': in_folder(grey16, [['convert', 'in.png', 'g.tif'],
                                               ['tiffcp', '-c', 'lzw:2', 'g.tif', 'p.tif']],
                                      'p.tif'),
        'strips-of-two-rows': in_folder(grey, [['convert', 'in.png', 'g.tif'],
                                               ['tiffcp', '-r', '2', 'g.tif', 'p.tif']], 'p.tif'),
    }
    return {name: data for name, data in seeds.items() if data is not None}


def exr_seeds():
    w, h = 13, 7
    grey = pillow_picture('L', w, h)
    rgb = pillow_picture('RGB', w, h)
    seeds = {
        'half': magick(grey, [], 'exr'),
        'rgb-half': magick(rgb, [], 'exr'),
        'piz': magick(grey, ['-compress', 'Piz'], 'exr'),
        'zip': magick(grey, ['-compress', 'Zip'], 'exr'),
        'rle': magick(grey, ['-compress', 'RLE'], 'exr'),
        'float': magick(grey, ['-define', 'quantum:format=floating-point', '-depth', '32'], 'exr'),
        'tiled': in_folder(grey, [['convert', 'in.png', '-compress', 'Zip', 's.exr'],
                                  ['exrmaketiled', '-t', '8', '8', 's.exr', 'p.exr']], 'p.exr'),
        'tiled-mipmap': in_folder(grey, [['convert', 'in.png', 's.exr'],
                                         ['exrmaketiled', '-m', '-t', '4', '4', 's.exr',
                                          'p.exr']], 'p.exr'),
    }
    return {name: data for name, data in seeds.items() if data is not None}


def pcx_seeds():
    seeds = {
        '1bit': pcx(19, 5, 1, 1, lambda x, y: (x // 3 + y) & 1),
        '2bit': pcx(13, 4, 1, 2, lambda x, y: (x + y) & 3),
        '4bit': pcx(11, 3, 1, 4, lambda x, y: (x * 3 + y) & 15),
        '8bit-palette': pcx(9, 4, 1, 8, lambda x, y: x * 20 + y, palette256=True),
        '3planes': pcx(10, 3, 3, 1, lambda x, y: (x + y) & 7),
        '4planes': pcx(17, 3, 4, 1, lambda x, y: (x * y) & 15),
        '2planes-2bit': pcx(7, 2, 2, 2, lambda x, y: (x * 5 + y) & 15),
        'runs': pcx(200, 3, 1, 8, lambda x, y: 0xC5 if x < 150 else y),
    }
    convert = os.path.join(CORPUS, 'convert')
    for name in sorted(os.listdir(convert)):
        with open(os.path.join(convert, name), 'rb') as source:
            data = source.read()[CONVERT_SETTINGS:]
        stem = os.path.splitext(name)[0]
        if name.startswith('seed-'):
            seeds['convert-' + stem[len('seed-'):]] = data
        else:
            seeds['refused-convert-' + stem] = data
    return seeds


def stereogram_seeds():
    def classic(flags, sep, step, width, height, seed, wide=False):
        return bytes([flags << 1, sep - 1, step, width - 1, height - 1, seed, int(wide), 0, 0])

    def new(dots, guides, flags, oversample, dpi, width, height, seed, eye_mm, depth, tile=(1, 1),
            scale=4):
        eye = round((eye_mm - 20) / 0.4)
        return bytes([1 | dots << 1 | guides << 3 | flags,
                      (oversample - 1) | (tile[0] - 1) << 2 | (tile[1] - 1) << 5, dpi - 20,
                      width - 1, height - 1, seed, eye, depth, scale - 1])

    cross, flat, wide = 32, 64, 128
    ramp = bytes((x * 2) & 255 for x in range(128))
    boxes = bytes(200 if 20 < x % 64 < 44 else 30 for x in range(96 * 4))
    sphere = bytes(max(0, 255 - ((x - 64) ** 2 + (y - 48) ** 2) // 8)
                   for y in range(96) for x in range(128))
    wide16 = b''.join(struct.pack('>H', x * 500) for x in range(64))
    rows = bytes((y * 23) & 255 for y in range(96))
    return {
        'png-16-levels': classic(1, 20, 0, 128, 96, 7) + ramp,
        'pcx-2-levels': classic(64, 8, 0, 40, 30, 1) + boxes,
        'pcx-256-levels-normalized': classic(64 | 16 | 7, 12, 2, 100, 20, 3) + ramp,
        'png-reversed-inverted': classic(32 | 8 | 2, 5, 3, 64, 12, 9) + boxes,
        'png-16bit': classic(3, 20, 0, 64, 16, 2, wide=True) + wide16,
        'classic-one-pixel': classic(0, 1, 0, 1, 1, 0) + b'\xff',
        'new-bw': new(0, 0, 0, 4, 100, 128, 96, 1, 65, 85) + sphere,
        'new-grey-bottom': new(1, 1, 0, 2, 60, 100, 40, 2, 65, 85) + boxes,
        'new-colour-both': new(2, 2, cross, 3, 50, 128, 60, 3, 50, 120) + sphere,
        'new-pattern': new(3, 3, 0, 1, 40, 90, 30, 4, 40, 85, tile=(5, 3), scale=6) + boxes,
        'new-16bit': new(0, 3, wide, 4, 80, 64, 16, 5, 65, 200) + wide16,
        'new-flat-rows': new(0, 3, flat, 1, 40, 128, 96, 6, 60, 85) + rows,
        'new-flat-colour-cross-eyed': new(2, 3, flat | cross, 1, 30, 120, 50, 7, 65, 60) + rows,
        'new-one-pixel': new(0, 0, 0, 1, 20, 1, 1, 0, 20, 1) + b'\x80',
    }


def reveal_seeds():
    def head(width, height, flags, low=0, high=0, repeat=0):
        return bytes([width - 1, height - 1, flags, low, high, repeat])

    depth = bytes(3 if 5 < i % 24 < 15 else 0 for i in range(24 * 16))
    dots = bytes((i * 37 + i // 7) & 255 for i in range(61))
    return {
        'stereogram-levels': head(96, 64, 16, repeat=24) + depth,
        'stereogram-rgb': head(90, 40, 16 | 1, repeat=17) + depth,
        'stereogram-exact': head(96, 64, 16 | 8, repeat=30) + depth,
        'stereogram-cross-eyed': head(80, 30, 16 | 2, repeat=20) + depth,
        'stereogram-range': head(96, 48, 16 | 4, low=20, high=12, repeat=24) + depth,
        'stereogram-exact-range': head(64, 64, 16 | 8 | 4, low=10, high=30, repeat=12) + depth,
        'periodic-levels': head(96, 20, 0) + dots,
        'periodic-rgb-range': head(70, 16, 1 | 4, low=40, high=20) + dots * 3,
        'refused-one-pixel': head(1, 1, 0) + b'\x01',
    }


# Seeds that show a fault not yet mended, kept in fuzz/pending/FOLDER/ and
# out of the replayed corpus until it is (none now).
PENDING = set()


def write(folder, seeds):
    """Each seed as seed-NAME.bin; a NAME beginning with refused- is a file
    the reader must refuse (the replay test checks the others are taken)."""
    pending = os.path.join(ROOT, 'fuzz', 'pending', folder)
    for path in (os.path.join(CORPUS, folder), pending):
        if os.path.isdir(path):
            for name in os.listdir(path):
                if name.startswith('seed-'):
                    os.remove(os.path.join(path, name))
    for name, data in seeds.items():
        path = pending if (folder, name) in PENDING else os.path.join(CORPUS, folder)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, f'seed-{name}.bin'), 'wb') as out:
            out.write(data)


def main():
    write('png', png_seeds())
    write('pnm', pnm_seeds())
    write('jpeg', jpeg_seeds())
    write('pcx', pcx_seeds())
    write('bmp', bmp_seeds())
    write('gif', gif_seeds())
    write('webp', webp_seeds())
    write('tiff', tiff_seeds())
    write('exr', exr_seeds())
    write('stereogram', stereogram_seeds())
    write('reveal', reveal_seeds())


if __name__ == '__main__':
    main()
