"""PCX writing for the scripts that make the test and fuzz corpora: plane
lines packed most significant bit first, and the run coding (a count byte
0xC0 | n before a byte repeated n times, 1 to 63; a byte of 0xC0 or more
always behind a count).

The scripts import it by path: sys.path.insert(0, <root>/tests/support).
"""
import struct


def min_bpl(width, bits):
    """The smallest even bytes per line that holds a plane line."""
    return max(2, (width * bits + 15) // 16 * 2)


def plane_lines(row, planes, bits, bpl, pad=None):
    """The bpl bytes of every plane of one row, pixels most significant bit
    first. With pad (a random generator), every bit after the last pixel is
    filled with noise instead of 0."""
    used_bits = len(row) * bits
    lines = []
    for p in range(planes):
        line = bytearray(bpl)
        for x, colour in enumerate(row):
            part = (colour >> (p * bits)) & ((1 << bits) - 1)
            for b in range(bits):
                if (part >> (bits - 1 - b)) & 1:
                    bit = x * bits + b
                    line[bit // 8] |= 0x80 >> (bit % 8)
        if pad is not None:
            for bit in range(used_bits, bpl * 8):
                if pad.random() < 0.5:
                    line[bit // 8] |= 0x80 >> (bit % 8)
        lines.append(bytes(line))
    return lines


def units(data):
    """The plain code units of a byte string: (count, byte), runs of 1 to 63."""
    out = []
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 63 and data[i + run] == data[i]:
            run += 1
        out.append((run, data[i]))
        i += run
    return out


def emit(code_units):
    """The bytes of code units (count, byte)."""
    out = bytearray()
    for count, value in code_units:
        if count != 1 or value >= 0xC0:
            out.append(0xC0 | count)
        out.append(value)
    return bytes(out)


def pcx(width, height, planes, bits, colour, palette256=False, runs=True):
    """A small PCX file of colour(x, y) with a bare header (no 16-colour
    palette, no resolution). runs=False codes every byte by itself; with
    palette256 the 256-colour palette (grey ramp) follows."""
    bpl = min_bpl(width, bits)
    head = bytearray(128)
    head[0:4] = bytes([10, 5, 1, bits])
    struct.pack_into('<hhhh', head, 4, 0, 0, width - 1, height - 1)
    head[65] = planes
    struct.pack_into('<h', head, 66, bpl)
    body = bytearray()
    for y in range(height):
        row = [colour(x, y) for x in range(width)]
        for line in plane_lines(row, planes, bits, bpl):
            body += emit(units(line) if runs else [(1, byte) for byte in line])
    tail = b'\x0c' + bytes(range(256)) * 3 if palette256 else b''
    return bytes(head) + bytes(body) + tail
